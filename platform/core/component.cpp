/*
 * Lets a component reach its world and be switched on or off through the object it sits on.
 */
#include "platform/core/component.h"

#include "platform/core/scene_object.h"
#include "platform/core/world.h"

namespace plat {

World& Component::world() const {
    return object_->world();
}

void Component::set_enabled(bool on) {
    if (enabled_ == on) return;
    enabled_ = on;
    // Without an object, only the flag changes.
    if (object_) object_->world().refresh_enabled(*this);
}

bool Component::active_and_enabled() const {
    return enabled_ && in_scene_ && !pending_destroy_ && life_->alive && object_ &&
           object_->active_in_hierarchy();
}

} // namespace plat
