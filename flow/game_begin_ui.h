// The screen from which a player enters a running match: the spawn button once the respawn wait is
// over and something was bought for the next life, otherwise the hints saying what is missing.
#pragma once

#include "platform/core/component.h"

class game_begin_ui : public plat::Component {
public:
    // Configured. The spawn button's press action is bound in the level data.
    plat::Ref<plat::SceneObject> spawn_button;
    plat::Ref<plat::SceneObject> spawn_wait_text;
    plat::Ref<plat::SceneObject> alteast_one_weapon_text;

    void describe(plat::Fields& f) override {
        f("spawn_button", spawn_button)("spawn_wait_text", spawn_wait_text);
        f("alteast_one_weapon_text", alteast_one_weapon_text);
    }
    void on_update() override { spawn(); }
    void spawn();
};
