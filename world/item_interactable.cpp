/*
 * Describes an interactable's configured fields and, when has_def_rot is set, turns the object to
 * def_rot as it is created.
 */
#include "world/item_interactable.h"

#include "platform/core/world.h"
#include "world/item_spawn_point.h"

PLAT_COMPONENT(item_interactable)

void item_interactable::describe(plat::Fields& f) {
    f("name", name)("r", r)("type", type)("interactingtext", interactingtext)("has_def_rot", has_def_rot);
    f("def_rot", def_rot);
}

void item_interactable::on_create() {
    if (has_def_rot) object().set_euler_angles(def_rot);
}
