// One slot of the loadout panel: a stash entry (or one unit of a stack) that a tap moves between
// the stash and the items taken into the next game.
#pragma once

#include "items/item.h"
#include "platform/core/component.h"
#include "platform/core/registry.h"
#include "platform/ui/widgets.h"

class item_chooser;

class choosing_item_slot : public plat::Component {
public:
    plat::Ref<item_chooser> p; // the chooser that made the slot
    item_ptr represented;      // the stash entry shown
    plat::Ref<plat::Image> icon;
    plat::Ref<plat::Text> name;
    plat::Ref<plat::SceneObject> chosen; // the mark shown while chosen
    bool ischosen = false;

    void describe(plat::Fields& f) override { f("icon", icon)("name", name)("chosen", chosen); }
    static void operations(plat::Ops<choosing_item_slot>& o) {
        o("choosethis", &choosing_item_slot::choosethis); // the slot's button
    }

    void make();
    void choosethis();
};
