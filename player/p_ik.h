// The head's look-at during the animation's inverse-kinematics pass: a point at a fixed offset from
// the character, in world axes.
#pragma once

#include "platform/anim/animator.h"
#include "platform/core/component.h"
#include "platform/core/listeners.h"

class p_ik : public plat::Component, public plat::IkListener {
public:
    plat::Ref<plat::Animator> anim; // configured
    plat::Vec3 offset;              // configured: world axes, not turned with the character
    float weight = 0;               // configured: look-at weight 0..1

    void describe(plat::Fields& f) override { f("anim", anim)("offset", offset)("weight", weight); }
    void on_ik(int layer) override;
};
