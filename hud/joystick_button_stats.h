// The touch controls' reload button: shown only while reloading would do something.
#pragma once

#include "platform/core/component.h"

class joystick_button_stats : public plat::Component {
public:
    plat::Ref<plat::SceneObject> reloadbutton; // configured

    void describe(plat::Fields& f) override { f("reloadbutton", reloadbutton); }
    void on_update() override { check(); }
    // Shows the button for a firearm whose clip is not full and for which there is ammunition to
    // load; without a local character nothing changes.
    void check();
};
