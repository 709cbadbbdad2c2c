// A platform module that lives in a world and takes part in its frame (physics, animation, net...).
#pragma once

namespace plat {

class World;

class Service {
public:
    explicit Service(World& w) : world_(w) {}
    Service(const Service&) = delete;
    Service& operator=(const Service&) = delete;
    virtual ~Service() = default;

    // The frame, in order; see World::step.
    virtual void frame_begin() {}            // deliver what arrived from other peers
    virtual void fixed_step(float /*dt*/) {} // after the components' fixed updates
    virtual void animate(float /*dt*/) {}    // after routines resume
    virtual void frame_end() {}              // after deferred destruction: send what is due
    // A scene has just been built (its objects awake, their first frame to come).
    virtual void scene_loaded() {}
    // Every scene object and component has just been removed by a scene load.
    virtual void scene_unloaded() {}

    [[nodiscard]] World& world() const { return world_; }

private:
    World& world_;
};

} // namespace plat
