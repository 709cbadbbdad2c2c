// Shows "Reconnecting..." over the game while the network service comes back to the room after a
// lost connection, and holds the player's input meanwhile. If it cannot come back, the loader's
// lost-connection dialog follows.
#pragma once

#include "platform/core/component.h"
#include "platform/core/listeners.h"

class ui_reconnecting : public plat::Component, public plat::NetListener {
public:
    plat::Ref<plat::SceneObject> panel; // configured: shown while coming back

    void describe(plat::Fields& f) override { f("panel", panel); }
    void on_reconnecting() override { show(true); }
    void on_reconnected() override { show(false); }
    void on_left_room() override { show(false); }
    void on_connection_lost() override { show(false); }
    void on_disable() override { show(false); }

private:
    void show(bool on);
};
