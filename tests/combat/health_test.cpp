// Health on one peer: armour under key P, regeneration, the death of the local player and what a
// hit on the body afterwards does.
#include "tests/combat/fixture.h"

#include "platform/anim/animator.h"
#include "platform/audio/audio.h"
#include "platform/input/input.h"
#include "platform/physics/collider.h"
#include "platform/physics/rigidbody.h"

#include <gtest/gtest.h>

using namespace combat_test;
using plat::World;

namespace {
// Taps P on the touch device and steps one frame, so the key has been handled when this returns
// and callers can check the result at once.
void tap_p(Solo& s) {
    s.p.w->service<plat::Input>().touch().tap_key(plat::key::p);
    s.frames(1);
}
} // namespace

TEST(Health, KeyPHurtsByTenLessAThenthOfTheArmour) {
    // The damage is 10 minus a tenth of the armour: 50 gives 10 - 5 = 5 and leaves 95. The result
    // is not held at zero, so 200 gives 10 - 20 = -10 and health rises to 110.
    struct Case {
        float armor, health_after;
    } cases[] = {{0, 90}, {50, 95}, {200, 110}};
    for (const Case& c : cases) {
        Solo s(100, c.armor);
        s.hp().maxhealth = 0; // no regeneration in the way
        tap_p(s);
        EXPECT_FLOAT_EQ(s.hp().health, c.health_after) << "armour " << c.armor;
    }
}

TEST(Health, TheRoomsHitIgnoresArmour) {
    Solo s(100, 50);
    s.hp().maxhealth = 0;
    World::Scope scope(*s.p.w);
    // Armour 50 would halve this hit if it came from key P; here the full 10 comes off.
    s.hp().getdmg(10, 0);
    EXPECT_FLOAT_EQ(s.hp().health, 90);
}

TEST(Health, OnlyTheLocalPlayerRegainsAPointASecond) {
    // The same character is only retagged, so the tag alone decides who regenerates. The last case
    // starts at 100 and must not climb past it.
    struct Case {
        const char* tag;
        float start, after_one_second;
    } cases[] = {{"Player", 40, 41}, {"otherplayer", 40, 40}, {"Player", 100, 100}};
    for (const Case& c : cases) {
        Solo s;
        s.p.me->tag = c.tag;
        s.hp().health = c.start;
        // 64 frames of 1/64 s make one second; the tolerance below absorbs the rounding of 64
        // small additions.
        s.frames(64);
        EXPECT_NEAR(s.hp().health, c.after_one_second, 1e-3) << c.tag << " from " << c.start;
    }
}

TEST(Health, AKeyPDeathRagdollsOnceAndAHitOnTheBodyPaysNothing) {
    // Health 5 without armour makes the single tap of 10 lethal.
    Solo s(5);
    tap_p(s);
    stats& hp = s.hp();
    EXPECT_TRUE(hp.is_dead());
    EXPECT_FALSE(hp.enabled());
    EXPECT_TRUE(hp.has_rewarded());
    EXPECT_EQ(s.p.screens().state, uistate::Spectate);
    EXPECT_EQ(s.p.kd().deaths, 1);
    EXPECT_EQ(s.p.gm().coins, 100); // the first death of a match
    // Index 0 is the root's own body, which stays kinematic while the bones are released to
    // physics.
    for (size_t i = 1; i < hp.rigids.size(); ++i) EXPECT_FALSE(hp.rigids[i]->is_kinematic) << i;
    EXPECT_TRUE(hp.rigids[0]->is_kinematic);
    EXPECT_FALSE(hp.all_collid[11]->enabled());
    EXPECT_FALSE(s.p.me->get<p_score>()->enabled());
    EXPECT_FALSE(hp.anim->enabled());

    World::Scope scope(*s.p.w);
    hp.getdmg(50, 0);
    // Extra frames give a repeated reward or death sound time to show up in the counts.
    s.frames(3);
    EXPECT_EQ(s.p.gm().coins, 100);
    EXPECT_EQ(s.p.kd().deaths, 1);
    EXPECT_EQ(s.p.w->service<plat::Audio>().count("die"), 1);
}

TEST(Health, ACharacterWithTooFewCollidersSaysSoAndStillDies) {
    World w;
    build_managers(w);
    World::Scope scope(w);
    plat::SceneObject* p = nullptr;
    {
        World::Building b(w);
        p = &w.create("thin");
        p->tag = "Player";
        p->add<plat::Rigidbody>();
        plat::SceneObject& bone = w.create("bone", p);
        bone.add<plat::Rigidbody>().is_kinematic = true;
        p->add<stats>().health = 1;
    }
    // These warnings are logged before any hit. The root's body takes index 0, so the bone is body
    // 1, and with no colliders it has no partner.
    EXPECT_TRUE(w.log().contains("stats on thin: no hurt sounds"));
    EXPECT_TRUE(w.log().contains("stats on thin: 0 colliders, a character needs 12"));
    EXPECT_TRUE(w.log().contains("ragdoll body 1 (bone) has no collider at the same index"));
    // On a full character death switches off collider 11; with an empty list it must still
    // complete.
    p->get<stats>()->getdmg(5);
    w.step(dt);
    EXPECT_TRUE(p->get<stats>()->is_dead());
}
