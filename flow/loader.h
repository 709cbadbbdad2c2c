// Keeps the loading screen up until a room is joined and the object pool is ready.
#pragma once

#include "platform/core/world.h"
#include "platform/net/net.h"

class ui_state;

class loader : public plat::Component, public plat::NetListener {
public:
    plat::Ref<plat::SceneObject> ui;        // configured: root of the screens
    plat::Ref<plat::SceneObject> loadingui; // configured
    plat::Ref<plat::SceneObject> discon_ui; // configured
    plat::Ref<ui_state> uimng;              // configured
    bool connectedtoroom = false;
    bool pool_loaded = false;

    void describe(plat::Fields& f) override;
    void on_joined_room() override;
    void on_left_room() override;

    void start_simple_load();
    void Pool_loaded();
    void check_for_loading();
    void got_dis();
};
