// The loot dialog: one row per pickup in the local player's reach, as many as it has rows. It is
// part of play: on any other screen (the shop, the inventory, the exits) it is not shown.
#pragma once

#include "platform/core/component.h"

#include <vector>

class item_interactable;

class interactable_display : public plat::Component {
public:
    static inline plat::Instance<interactable_display> ins;

    std::vector<plat::Ref<plat::SceneObject>> displays; // configured: the rows, each with a pickup_ui_button
    std::vector<plat::Ref<item_interactable>> inrange;  // the list shown
    plat::Ref<plat::SceneObject> loot_dialog;           // configured

    void describe(plat::Fields& f) override { f("displays", displays)("loot_dialog", loot_dialog); }
    static void operations(plat::Ops<interactable_display>& o);
    void on_create() override { ins = this; }
    void on_update() override;

    void changed();

private:
    void show_dialog();
};
