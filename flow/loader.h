// Keeps the loading screen over the game until a room is joined and the object pool is ready, and
// raises the disconnect dialog when the connection drops during play.
#pragma once

#include "platform/core/component.h"
#include "platform/core/listeners.h"

#include <string>

class ui_state;

class loader : public plat::Component, public plat::NetListener {
public:
    plat::Ref<plat::SceneObject> ui;        // configured: root of the screens
    plat::Ref<plat::SceneObject> loadingui; // configured
    plat::Ref<plat::SceneObject> discon_ui; // configured
    plat::Ref<ui_state> uimng;              // configured
    // Both only ever go from false to true.
    bool connectedtoroom = false;
    bool pool_loaded = false;

    void describe(plat::Fields& f) override;
    static void operations(plat::Ops<loader>& o);
    void on_joined_room() override;
    void on_join_failed(const std::string& reason) override;
    void on_left_room() override;
    void on_connection_lost() override;

    void start_simple_load();
    void Pool_loaded();
    void check_for_loading();
    void got_dis();

private:
    // Back from the loading screen to the menu, saying why.
    void join_failed(const std::string& reason);
    void dialog_if_playing();
};
