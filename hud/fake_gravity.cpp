/*
 * Moves the object by mass units per second while a short ray straight down hits nothing.
 */
#include "hud/fake_gravity.h"

#include "platform/core/world.h"
#include "platform/physics/physics.h"

PLAT_COMPONENT(fake_gravity)

void fake_gravity::on_update() {
    plat::SceneObject& o = object();
    if (world().service<plat::Physics>().raycast(o.position(), {0, -1, 0}, ground_reach)) return;
    o.translate_local(-o.up() * mass * world().dt());
}
