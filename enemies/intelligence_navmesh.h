// The wave zombie's path-finding brain, as far as the health component reaches into it. The brain
// itself comes with the enemies.
#pragma once

#include "platform/core/world.h"

#include <cstdint>

enum class AIState : int32_t { idle = 0, roaming = 1, attack = 2, chase = 3, death = 4 };
PLAT_ENUM_NAMES(AIState, "idle", "roaming", "attack", "chase", "death")

class intelligence_navmesh : public plat::Component {
public:
    AIState state = AIState::idle;
    plat::Ref<plat::SceneObject> TARGET;
    plat::Sound hurtsound;              // configured
    plat::Ref<plat::SceneObject> owner; // configured: a spawn point whose zombie this is

    void describe(plat::Fields& f) override { f("state", state)("hurtsound", hurtsound)("owner", owner); }
};
