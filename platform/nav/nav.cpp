// The walkable mesh of one world as a service: its lifetime over scene loads.
#include "platform/nav/detail/nav_impl.h"

namespace plat {

Nav::Nav(World& w) : Service(w), impl_(std::make_unique<Impl>(w)) {}

Nav::~Nav() = default;

void Nav::scene_unloaded() {
    impl_->drop_mesh();
    impl_->agents.clear();
    impl_->by_id.clear();
    impl_->scene_tried = false;
}

} // namespace plat
