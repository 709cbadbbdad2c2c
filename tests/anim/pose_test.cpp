// Clips that move bones: keyed tracks interpolated and looped, blended by a state's float, laid
// over lower layers by layer weight, and left alone where a clip has no track or physics has the
// bone.
#include "platform/anim/animator.h"
#include "platform/core/world.h"
#include "platform/physics/rigidbody.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace plat;

namespace {
// Degrees between two rotations.
float apart(Quat a, Quat b) {
    const float d = std::fabs(a.x * b.x + a.y * b.y + a.z * b.z + a.w * b.w);
    return 2 * std::acos(std::min(1.0f, d)) * 57.29578f;
}

struct Posed : ::testing::Test {
    World world;
    SceneObject& model = world.create("model");
    SceneObject& arm = world.create("arm", &world.create("chest", &model));
    SceneObject& leg = world.create("leg", &model);
    Animator& anim = model.add<Animator>();
    const Quat arm_rest = Quat::euler(0, 0, 30);

    void SetUp() override {
        arm.local_rotation = arm_rest;
        arm.local_position = {0.2f, 0, 0};
        anim.add_parameter("speed", AnimParamType::Float);
        // Idle swings the arm forward and back and keeps the leg still; run holds the arm up and
        // lifts the leg.
        anim.add_clip("idle", 1, true)
            .key("arm", 0, Quat::identity())
            .key("arm", 0.5f, Quat::euler(90, 0, 0))
            .key("leg", 0, Quat::identity());
        anim.add_clip("run", 1, true)
            .key("arm", 0, Quat::euler(60, 0, 0))
            .key("leg", 0, Quat::euler(40, 0, 0), {0, 0.1f, 0});
        AnimState& move = anim.add_layer("base").add_state("move");
        move.blend_param = "speed";
        move.blend = {{"idle", 0}, {"run", 1}};
    }
    void frame(float dt) { world.step(dt); }
    Quat arm_pose() const { return arm_rest.inverse() * arm.local_rotation; }
};
} // namespace

TEST_F(Posed, KeysAreInterpolatedAndALoopRunsFromItsLastKeyBackToItsFirst) {
    struct Case {
        float dt, degrees; // after this frame, the arm's pitch from its rest
    };
    for (const Case c : {Case{0.25f, 45}, Case{0.25f, 90}, Case{0.25f, 45}, Case{0.3f, 9}}) {
        frame(c.dt);
        EXPECT_LT(apart(arm_pose(), Quat::euler(c.degrees, 0, 0)), 0.5f) << c.degrees;
    }
    EXPECT_EQ(arm.local_position, (Vec3{0.2f, 0, 0})) << "no offset keyed: the rest position";
}

TEST_F(Posed, AStatesFloatBlendsItsClipsAndALayerAboveOverridesOnlyTheBonesItKeys) {
    anim.set_float("speed", 0.5f);
    frame(0.5f); // idle's arm at 90, run's at 60
    EXPECT_LT(apart(arm_pose(), Quat::euler(75, 0, 0)), 0.5f);
    EXPECT_LT(apart(leg.local_rotation, Quat::euler(20, 0, 0)), 0.5f);
    EXPECT_NEAR(leg.local_position.y, 0.05f, 1e-4f);

    anim.add_clip("aim", 1, true).key("arm", 0, Quat::euler(-90, 0, 0));
    AnimLayer& arms = anim.add_layer("arms");
    arms.add_state("aim", "aim");
    arms.weight = 0.5f;
    anim.set_float("speed", 1);
    frame(1.0f / 60);
    EXPECT_LT(apart(arm_pose(), Quat::euler(-15, 0, 0)), 0.5f) << "halfway from run's 60 to aim's -90";
    EXPECT_LT(apart(leg.local_rotation, Quat::euler(40, 0, 0)), 0.5f) << "the arms layer keys no leg";
    anim.set_layer_weight(1, 0);
    frame(1.0f / 60);
    EXPECT_LT(apart(arm_pose(), Quat::euler(60, 0, 0)), 0.5f);
}

TEST_F(Posed, AFallingBoneIsLeftToPhysicsAndAMissingBoneIsReportedOnce) {
    anim.add_clip("wave", 1, true).key("tail", 0, Quat::euler(10, 0, 0));
    Rigidbody& body = arm.add<Rigidbody>();
    body.is_kinematic = true;
    frame(0.25f);
    EXPECT_LT(apart(arm_pose(), Quat::euler(45, 0, 0)), 0.5f) << "a kinematic bone is posed";
    body.is_kinematic = false;
    const Quat fallen = Quat::euler(0, 0, -80);
    arm.local_rotation = fallen;
    frame(0.25f); // the clip would hold the arm at 90
    EXPECT_GT(apart(arm_pose(), Quat::euler(90, 0, 0)), 20);
    frame(0.25f);
    EXPECT_EQ(world.log().count("bone tail, which is not there"), 1);
}

TEST_F(Posed, ACrossFadeMovesFromTheOldStatesPoseToTheNewOnes) {
    anim.add_clip("up", 1).key("arm", 0, Quat::euler(-60, 0, 0));
    AnimLayer& base = anim.layers[0];
    base.add_state("up", "up");
    base.states[0].add_transition("up").when("go").fade(0.5f);
    anim.add_parameter("go", AnimParamType::Trigger);
    frame(0.5f); // idle's arm at 90
    anim.set_trigger("go");
    frame(0.25f); // idle moves on to 45 and fades out by half
    EXPECT_LT(apart(arm_pose(), Quat::euler(-7.5f, 0, 0)), 1.0f);
    frame(0.5f);
    EXPECT_LT(apart(arm_pose(), Quat::euler(-60, 0, 0)), 0.5f);
}
