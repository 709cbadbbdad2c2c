// What an animation controller moves when it applies root motion itself.
//
// A component that owns how its object moves (a character controller, say) implements this; the
// controller then hands it each frame's displacement instead of setting the transform. Kept apart
// from the animator so a body module can take the hook without depending on the animation module.
#pragma once

#include "platform/core/math.h"

namespace plat {

class RootMotionBody {
public:
    virtual ~RootMotionBody() = default;
    // delta_position: world units, world axes; delta_rotation: turn to apply before the current
    // rotation (world axes). Called at most once per frame, never with a zero displacement and turn.
    virtual void move_by_root_motion(Vec3 delta_position, Quat delta_rotation) = 0;

protected:
    RootMotionBody() = default;
    RootMotionBody(const RootMotionBody&) = default;
    RootMotionBody& operator=(const RootMotionBody&) = default;
};

} // namespace plat
