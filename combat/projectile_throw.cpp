#include "combat/projectile_throw.h"

#include "platform/core/world.h"

PLAT_COMPONENT(projectile_throw)

// A pooled projectile would clear its old trail when it comes out again; nothing here draws one.
void projectile_throw::on_update() {
    plat::SceneObject& o = object();
    o.set_position(o.position() + o.forward() * (speed * world().dt()));
}
