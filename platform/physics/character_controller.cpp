#include "platform/physics/character_controller.h"

#include "platform/core/log.h"
#include "platform/core/world.h"
#include "platform/physics/character_move.h"

namespace plat {

PLAT_COMPONENT_IN(plat, CharacterController)

int CharacterController::move(Vec3 displacement) {
    if (!in_simulation()) {
        object().world().log().write("character controller on " + object().name +
                                     " moved while disabled: ignored");
        return hit_none;
    }
    return CharacterMove(*this, displacement).run();
}

ShapeDesc CharacterController::shape() const {
    ShapeDesc d;
    d.kind = ShapeDesc::Kind::capsule;
    d.radius = radius;
    d.height = height;
    d.axis = 1;
    return d;
}

void CharacterController::move_by_root_motion(Vec3 delta_position, Quat delta_rotation) {
    // A zero displacement skips move(), so a clip that only turns the character leaves the last
    // move's result alone and logs nothing while disabled.
    if (!(delta_position == Vec3{})) move(delta_position);
    object().set_rotation(delta_rotation * object().rotation());
}

} // namespace plat
