// What the player can interact with: a world item's pickup, a door or the escape helicopter.
#pragma once

#include "items/item.h"
#include "platform/core/component.h"

#include <cstdint>
#include <string>

class item_spawn_point;

enum class interactabletype : int32_t { pickup = 0, door = 1, chopper = 2 };
PLAT_ENUM_NAMES(interactabletype, "pickup", "door", "chopper")

class item_interactable : public plat::Component {
public:
    std::string name; // configured: the catalogue name given on pickup
    item_ptr r;       // the record the loot list shows
    interactabletype type = interactabletype::pickup;
    plat::Ref<item_spawn_point> interacting_parent; // the point that made this copy, if any
    std::string interactingtext;                    // configured: shown when a door is aimed at
    bool has_def_rot = false;
    plat::Vec3 def_rot; // Euler degrees

    void describe(plat::Fields& f) override;
    void on_create() override;
};
