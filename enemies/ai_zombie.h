// A minimal patrol enemy: it idles for a while, then patrols, which does nothing yet. It thinks
// once a frame while its health component says it lives, and stops for good when it does not.
#pragma once

#include "platform/core/component.h"
#include "platform/core/math.h"
#include "platform/core/routine.h"

#include <cstdint>
#include <vector>

class ai_zombie : public plat::Component {
public:
    enum class State : int32_t { Idle = 0, Patrol = 1, Attack = 2, Aggro = 3, Feed = 4 };

    State state = State::Idle;
    float idle_time = 0;                 // seconds left idling
    plat::Ref<plat::SceneObject> owner;  // not used
    plat::Ref<plat::SceneObject> target; // not used

    static constexpr float patrol_idle = 4; // idle time set when a patrol begins

    void describe(plat::Fields& f) override;
    void on_start() override;

    void Idle();
    void Patrol();

private:
    plat::Routine routine();
    [[nodiscard]] bool alive() const;

    std::vector<plat::Vec3> navMeshPath; // corners of the patrol's path: none
    bool path_made_ = false;
};
PLAT_ENUM_NAMES(ai_zombie::State, "Idle", "Patrol", "Attack", "Aggro", "Feed")
