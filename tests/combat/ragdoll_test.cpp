// The character template's ragdoll: a dead player's bones fall as one body, each held to its
// parent bone within the joint's limits.
#include "tests/combat/fixture.h"

#include "platform/physics/collider.h"
#include "platform/physics/joint.h"
#include "platform/physics/rigidbody.h"
#include "tests/support/level_fixture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>

using namespace combat_test;
using plat::SceneObject;
using plat::World;

namespace {
float angle_degrees(plat::Quat q) {
    const float w = std::min(1.0f, std::fabs(q.w));
    return 2 * std::acos(w) * 180.0f / static_cast<float>(M_PI);
}
} // namespace

TEST(Ragdoll, ADeadPlayersBonesFallTogetherWithinTheirJointLimits) {
    World w;
    fixture::install_game_data(w);
    build_managers(w);
    World::Scope scope(w);
    {
        World::Building b(w);
        w.create("ground").add<plat::BoxCollider>().size = {40, 1, 40};
        w.find("ground")->set_position({0, -0.5f, 0});
    }
    SceneObject* t = w.load_template("player");
    ASSERT_NE(t, nullptr);
    SceneObject* p = w.instantiate(*t, {0, 0, 0}, plat::Quat::euler({0, 30, 0}));
    p->tag = "Player";
    for (int i = 0; i < 5; ++i) w.step(dt);
    stats& hp = *p->get<stats>();
    ASSERT_GE(hp.all_collid.size(), 12u);
    ASSERT_EQ(hp.rigids.size(), 11u);
    EXPECT_FALSE(w.log().contains("no collider at the same index"));

    std::map<const SceneObject*, plat::Vec3> rest;
    std::map<const SceneObject*, plat::Quat> posed; // the clips' pose at death: the joints' rest
    const auto joints = p->get_all_in_children<plat::Joint>();
    ASSERT_EQ(joints.size(), 9u);
    for (const plat::Joint* j : joints) {
        rest[&j->object()] = j->object().local_position;
        posed[&j->object()] = j->object().local_rotation;
    }
    const float hips_before = p->find_descendant("hips")->position().y;

    hp.getdmg(1000);
    for (int i = 0; i < 64 * 4; ++i) w.step(dt);

    EXPECT_TRUE(hp.is_dead());
    EXPECT_FALSE(hp.all_collid[11]->enabled());
    EXPECT_LT(p->find_descendant("hips")->position().y, hips_before - 0.5f);
    EXPECT_GT(p->find_descendant("hips")->position().y, -0.1f); // on the ground, not through it
    for (const plat::Joint* j : joints) {
        const SceneObject& bone = j->object();
        EXPECT_TRUE(j->engaged()) << bone.name;
        // The joint keeps the bone where it hangs from its parent ...
        EXPECT_LT((bone.local_position - rest[&bone]).length(), 0.05f) << bone.name;
        // ... and turned no further than its limits allow (with the solver's give).
        EXPECT_LE(angle_degrees(posed[&bone].inverse() * bone.local_rotation),
                  j->swing_limit + j->twist_limit + 10)
            << bone.name;
    }
}
