// One move of a character controller's capsule, in the steps it takes. CharacterController::move
// runs them all, in order:
//   out_of_overlaps  out of anything the capsule was placed into (one its last move left where it
//                    is now is clear, and skips this);
//   up               by any upward part of the displacement;
//   sideways         by the horizontal part, sliding along walls; a grounded character stopped by a
//                    wall tries once more a step higher;
//   down             undoes that step, then any downward part; ground within reach is stood on;
//   finish           the object goes where the capsule ended; the controller learns what it met.
// Each step may also run alone (the tests do), from wherever the steps before it left the capsule;
// nothing but finish changes the object or the controller.
#pragma once

#include "platform/core/math.h"
#include "platform/physics/physics.h"

namespace plat {

namespace phys {
struct ColliderEntry;
}

class CharacterMove {
public:
    // A move of `c` by `displacement`, world units. It is not ready (and says why in the log) when
    // the controller has no capsule yet, or the displacement or the object's place is not a number;
    // then every step does nothing.
    CharacterMove(CharacterController& c, Vec3 displacement);

    [[nodiscard]] bool ready() const { return entry_ != nullptr; }

    void out_of_overlaps();
    void up();
    void sideways();
    void down();
    // Returns the ControllerHit flags of the move (hit_none when it was not ready).
    int finish();
    // Every step in order.
    int run();

    // Where the capsule's centre is between steps, world space.
    [[nodiscard]] Vec3 centre() const { return p_; }
    [[nodiscard]] int flags() const { return flags_; }
    // How high sideways climbed a step (0 when it did not).
    [[nodiscard]] float stepped() const { return stepped_; }
    // The capsule stands on walkable ground (known after down).
    [[nodiscard]] bool grounded() const { return grounded_; }

private:
    struct Hit {
        bool hit = false;
        float dist = 0;
        Vec3 normal;
        Vec3 point;
    };
    // The capsule swept from `from` by `delta`: the first solid thing it meets.
    [[nodiscard]] Hit sweep(Vec3 from, Vec3 delta) const;
    // Slides a motion along what it meets, up to four surfaces; `met` gains what was touched.
    [[nodiscard]] Vec3 slide(Vec3 pos, Vec3 motion, bool sideways, int& met) const;
    // A capsule whose centre is at `centre` and that touched `h` stands there.
    [[nodiscard]] bool stands_on(const Hit& h, Vec3 centre) const;
    [[nodiscard]] bool edge_of_ground(const Hit& h, Vec3 centre) const;

    CharacterController& cc_;
    Physics::Impl* im_ = nullptr;
    phys::ColliderEntry* entry_ = nullptr; // null: not ready
    Vec3 offset_;                          // from the object's origin to the capsule's centre
    Vec3 start_;                           // the capsule's centre before the move
    Vec3 horizontal_;
    float up_move_ = 0, down_move_ = 0;
    float cos_slope_ = 1;
    float feet_ = 0;  // where the feet were before the move
    float reach_ = 0; // how far below ground still counts as touched
    bool was_grounded_ = false;
    bool placed_by_move_ = false; // the capsule is where its last move left it

    Vec3 p_;
    int flags_ = hit_none;
    float stepped_ = 0;
    bool grounded_ = false;
};

} // namespace plat
