// The spawn-point zombie's brain, as far as damage reaches into it: its health and its controller.
// The brain itself comes with the enemy variants.
#pragma once

#include "enemies/intelligence_navmesh.h"
#include "platform/anim/animator.h"
#include "platform/core/world.h"

class navmesh_targetonly : public plat::Component {
public:
    AIState phase = AIState::idle;
    float Health = 0; // configured
    plat::Ref<plat::SceneObject> TARGET;
    float powerlevel = 1; // configured
    plat::Ref<plat::Animator> anim;

    void describe(plat::Fields& f) override { f("Health", Health)("powerlevel", powerlevel)("anim", anim); }
};
