/*
 * Registers the component with the physics service while it is enabled and takes the game's forces
 * and velocities for it. Forces and velocity changes add up in the component until the next step
 * collects them. Velocities that are set go straight to the service once the body is in the
 * simulation; before that they wait here, and reading gives back the waiting value. Input that is
 * not finite is logged and ignored, so it never joins what is waiting.
 */
#include "platform/physics/rigidbody.h"

#include "platform/core/world.h"
#include "platform/physics/physics.h"

#include <cmath>

namespace plat {

PLAT_COMPONENT_IN(plat, Rigidbody)

void Rigidbody::on_enable() {
    world().service<Physics>().add(*this);
}

void Rigidbody::on_disable() {
    // With no physics service in the world there is nothing to be removed from.
    if (Physics* p = world().find_service<Physics>()) p->remove(*this);
}

namespace {
bool finite3(Vec3 v) {
    return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z);
}
} // namespace

void Rigidbody::add_force(Vec3 f, ForceMode mode) {
    if (!finite3(f)) {
        world().log().write("rigid body on " + object().name + ": a force that is not a number ignored");
        return;
    }
    // With mass 2, an acceleration of 6 adds a force of 12 and an impulse of 6 adds a velocity of
    // 3. A mass of zero or less counts as 1, which keeps the division valid.
    const float m = mass > 0 ? mass : 1.0f;
    switch (mode) {
    case ForceMode::force:
        force_ += f;
        break;
    case ForceMode::acceleration:
        force_ += f * m;
        break;
    case ForceMode::impulse:
        dv_ += f / m;
        break;
    case ForceMode::velocity_change:
        dv_ += f;
        break;
    }
}

Vec3 Rigidbody::velocity() const {
    if (const Physics* p = object().world().find_service<Physics>(); p && in_simulation())
        return p->velocity(*this);
    return has_velocity_ ? set_velocity_ : Vec3{};
}

void Rigidbody::set_velocity(Vec3 v) {
    if (!finite3(v)) {
        world().log().write("rigid body on " + object().name + ": a velocity that is not a number ignored");
        return;
    }
    if (in_simulation()) {
        world().service<Physics>().set_velocity(*this, v);
        return;
    }
    set_velocity_ = v;
    has_velocity_ = true;
}

Vec3 Rigidbody::angular_velocity() const {
    if (const Physics* p = object().world().find_service<Physics>(); p && in_simulation())
        return p->angular_velocity(*this);
    return has_angular_ ? set_angular_ : Vec3{};
}

void Rigidbody::set_angular_velocity(Vec3 v) {
    if (!finite3(v)) {
        world().log().write("rigid body on " + object().name + ": a turn rate that is not a number ignored");
        return;
    }
    if (in_simulation()) {
        world().service<Physics>().set_angular_velocity(*this, v);
        return;
    }
    set_angular_ = v;
    has_angular_ = true;
}

bool Rigidbody::is_sleeping() const {
    const Physics* p = object().world().find_service<Physics>();
    return p && in_simulation() && p->sleeping(*this);
}

void Rigidbody::wake_up() {
    if (in_simulation()) world().service<Physics>().wake(*this);
}

} // namespace plat
