// Replication of characters: the owner's record, the copies that follow it, and records that are
// no character's.
#include "combat/stats.h"
#include "flow/g_mang.h"
#include "flow/p_nets_sync.h"
#include "flow/p_score.h"
#include "platform/anim/animator.h"
#include "platform/core/world.h"
#include "platform/json/json.h"
#include "platform/net/hub.h"
#include "platform/net/net.h"
#include "player/p_lookat.h"
#include "tests/support/level_fixture.h"

#include <gtest/gtest.h>

#include <algorithm>

using plat::SceneObject;
using plat::Vec3;
using plat::World;

namespace {
// Tests both ends of character replication. The Copy tests put JSON records into one p_nets_sync
// through data_str, step a lone world and read back position, health, score and animator. The Room
// tests join several worlds through one NetHub, change the owner's character in one world and look
// at its copy in another. A record takes effect only while frames are stepped, so the checks on a
// copy come after a call to frames.
constexpr float kFrame = 1.0f / 60;

// Another peer's copy of a character, with the animation parameters and an aiming layer.
struct Copy : ::testing::Test {
    // Declared before scope, which is bound to it. Members are destroyed in reverse order, so the
    // scope ends while the world still exists.
    World w;
    World::Scope scope{w};
    SceneObject* body = nullptr;
    p_nets_sync* sync = nullptr;
    plat::Animator* anim = nullptr;
    stats* health = nullptr;
    p_score* score = nullptr;
    p_lookat* look = nullptr;

    void SetUp() override {
        // The guard lives to the end of SetUp, so the components, the animator's parameters and
        // the sync's fields are in place before it is released and before a frame runs.
        World::Building b(w);
        body = &w.create("copy");
        body->tag = "otherplayer";
        anim = &body->add<plat::Animator>();
        anim->add_parameter("InputHorizontal", plat::AnimParamType::Float);
        anim->add_parameter("InputVertical", plat::AnimParamType::Float);
        anim->add_parameter("IsGrounded", plat::AnimParamType::Bool);
        anim->add_parameter("IsStrafing", plat::AnimParamType::Bool);
        // Base is layer 0 and Aim is layer 1, the index the strafing test reads, so the order of
        // these two calls matters.
        anim->add_layer("Base");
        anim->add_layer("Aim");
        health = &body->add<stats>();
        // Differs from the 80, 55 and 40 that the records carry, so a replicated value can be told
        // from the starting one.
        health->health = 100;
        score = &body->add<p_score>();
        look = &body->add<p_lookat>();
        sync = &body->add<p_nets_sync>();
        sync->anim = anim;
        // The easing rate per second: at 60 frames a second one frame covers 6/60 = 0.1 of the
        // distance left.
        sync->sm = 6;
    }
    // Builds the text an owner would send, through the same stream_player type and JSON writer.
    // Only what the tests vary is a parameter; the rest is fixed, so checks can expect 3 kills, 1
    // death and a yaw of 90.
    static std::string record(Vec3 pos, const std::string& name = "Ann", float hp = 80,
                              bool strafing = false) {
        stream_player r;
        r.name = name;
        r.pos = pos;
        r.rot = {0, 90, 0};
        r.look_at = {12, 0, 0};
        // The two axes get different values so that a swap between them would show in the
        // animator.
        r.hi = 0.5f;
        r.vi = 1;
        r.grounded = true;
        r.strafing = strafing;
        r.health = hp;
        r.kills = 3;
        r.deaths = 1;
        return plat::json::write(r);
    }
    void frames(int n) {
        for (int i = 0; i < n; ++i) w.step(kFrame);
    }
};
} // namespace

TEST_F(Copy, SnapsToTheFirstRecordThenEasesTowardTheNext) {
    frames(1);
    EXPECT_EQ(body->position(), Vec3{}); // nothing received: nothing changes
    sync->data_str = record({3, 0, 4});
    frames(1);
    EXPECT_EQ(body->position(), (Vec3{3, 0, 4}));
    EXPECT_NEAR(body->euler_angles().y, 90, 1e-3f);
    EXPECT_EQ(sync->player_name, "Ann");
    EXPECT_TRUE(sync->synced_at_start);

    sync->data_str = record({13, 0, 4}, "Bo", 55);
    frames(1);
    // The second record is 10 units away and one frame covers a tenth of that, so x goes from 3 to
    // 4. A snap, as for the first record, would give 13.
    EXPECT_NEAR(body->position().x, 3 + 10 * 6 * kFrame, 1e-4f);
    EXPECT_EQ(sync->player_name, "Ann"); // the name of the first record stays
    EXPECT_EQ(score->kill, 3);
    EXPECT_EQ(score->death, 1);
    EXPECT_EQ(look->sensitive_offset, (Vec3{12, 0, 0}));
    EXPECT_FLOAT_EQ(anim->get_float("InputVertical"), 1);
    EXPECT_FLOAT_EQ(anim->get_float("InputHorizontal"), 0.5f);
    EXPECT_TRUE(anim->get_bool("IsGrounded"));
    health->health = 20; // a hit taken here gives way to the owner's count
    frames(1);
    EXPECT_FLOAT_EQ(health->health, 55);
}

TEST_F(Copy, WithoutANewTextTheCopyKeepsEasingTowardTheLastOne) {
    sync->data_str = record({3, 0, 4});
    frames(1);
    // Set once, before the loop: the 60 frames that follow bring no new text, so the movement
    // comes from the target kept from this record.
    sync->data_str = record({13, 0, 4}, "Ann", 40);
    std::vector<float> xs;
    for (int i = 0; i < 60; ++i) {
        frames(1);
        xs.push_back(body->position().x);
    }
    // Sorted positions mean the copy never steps back toward the old place on its way.
    EXPECT_TRUE(std::is_sorted(xs.begin(), xs.end()));
    // Each frame leaves 0.9 of the gap, so after 60 frames about 10 * 0.9^60 = 0.02 units remain,
    // within the tolerance.
    EXPECT_NEAR(xs.back(), 13, 0.05f);
    health->health = 20; // and the owner's health holds on every frame, not only on a new text
    frames(1);
    EXPECT_FLOAT_EQ(health->health, 40);
}

TEST_F(Copy, TheAimingLayerBlendsInWhileStrafing) {
    sync->data_str = record({0, 0, 0}, "Ann", 80, true);
    std::vector<float> weights;
    for (int i = 0; i < 5; ++i) {
        frames(1);
        weights.push_back(anim->layer_weight(1));
    }
    EXPECT_LT(weights[3], 1);
    EXPECT_GT(weights[4], 1); // on the fifth frame at 60 a second
    EXPECT_TRUE(anim->get_bool("IsStrafing"));
    sync->data_str = record({0, 0, 0}, "Ann", 80, false);
    frames(60);
    // The weight is not held between 0 and 1: it passed 1 while blending in and falls below -1.5
    // within a second of blending out.
    EXPECT_LT(anim->layer_weight(1), -1.5f);
}

TEST_F(Copy, ARecordThatIsNoCharactersIsDroppedAndToldOnce) {
    // A good record first, so that there is a known position and health for the bad ones to leave
    // alone.
    sync->data_str = record({3, 0, 4});
    frames(1);
    struct Case {
        const char* what;
        std::string text;
        const char* told;
    };
    std::string far = record({3, 0, 4});
    // Swaps the five characters of "x":3 in the position. 1e30 is valid JSON and fits a float, so
    // only a range check can stop it. If the writer's format changes and find fails, replace
    // throws and the test fails instead of passing on an unchanged record.
    far.replace(far.find("\"x\":3"), 5, "\"x\":1e30");
    std::string negative = record({3, 0, 4});
    negative.replace(negative.find("\"kills\":3"), 9, "\"kills\":-7");
    // The first two texts fail in the reader. The others parse, so they have to be refused for
    // what they hold or lack.
    const Case cases[] = {
        {"not JSON", "{\"name\":\"Ann\",\"pos\":", "unreadable record"},
        {"not a number", "{\"pos\":{\"x\":NaN,\"y\":0,\"z\":0}}", "unreadable record"},
        {"another record", "{\"all\":[],\"id\":4}", "no position"},
        {"a position far off", far, "no position or one out of range"},
        {"negative kills", negative, "counts out of range"},
        {"no health",
         "{\"pos\":{\"x\":1,\"y\":0,\"z\":0},\"rot\":{\"x\":0,\"y\":0,\"z\":0},\"hi\":0,\"vi\":0}",
         "no health"},
    };
    for (const Case& c : cases) {
        // Cleared for each case so that the count below sees only this case's messages.
        w.log().clear();
        sync->data_str = c.text;
        // The same bad text stays in place for three frames, yet it may be reported once only.
        frames(3);
        EXPECT_EQ(body->position(), (Vec3{3, 0, 4})) << c.what;
        EXPECT_FLOAT_EQ(health->health, 80) << c.what;
        EXPECT_EQ(w.log().count(c.told), 1) << c.what;
    }
}

namespace {
struct Room : ::testing::Test {
    fixture::Room<fixture::LevelPeer> room{9, kFrame};
    plat::NetHub& hub = room.hub;

    // A peer on the built-in level without its waves, connected; the seed is its place in the room.
    World& peer(const char* name) {
        World& w =
            room.add(name, fixture::LevelOptions{.waves = false, .hub = nullptr, .connect = true}).world();
        frames(5);
        return w;
    }
    void frames(int n) { room.frames(n); }
    // "a" makes a room from its menu and "b" joins it: a hosts.
    std::pair<World&, World&> a_hosts_b() {
        World& a = peer("a");
        a.find("game_manager")->send("createroom");
        frames(5);
        World& b = peer("b");
        b.find("game_manager")->send("join_game", {std::string("Game 1")});
        frames(10);
        return {a, b};
    }
    static SceneObject* mine(World& w) {
        World::Scope s(w);
        return g_mang::instance()->player.get();
    }
    static std::string name_of(World& w) {
        World::Scope s(w);
        return g_mang::instance()->name;
    }
    // This peer's copy of another peer's character.
    static SceneObject* copy_in(World& w) {
        const auto others = w.find_with_tag("otherplayer");
        return others.size() == 1 ? others[0] : nullptr;
    }
};
} // namespace

TEST_F(Room, OtherPeersCopiesFollowTheOwnerAndALateJoinerSeesIt) {
    auto [a, b] = a_hosts_b();
    SceneObject* hero = mine(a);
    ASSERT_NE(hero, nullptr);
    {
        World::Scope s(a);
        hero->set_position({6, 0, 9});
        hero->set_euler_angles({0, 30, 0});
        hero->get<stats>()->health = 64;
        hero->get<p_score>()->kill = 2;
        hero->get<p_lookat>()->sensitive_offset.y = 4; // the owner's own pose writes only x
        plat::Animator* anim = hero->get<p_nets_sync>()->anim.get();
        ASSERT_NE(anim, nullptr);
        anim->set_bool("IsStrafing", true);
    }
    frames(120);
    SceneObject* copy = copy_in(b);
    ASSERT_NE(copy, nullptr);
    EXPECT_LT(plat::distance(copy->position(), hero->position()), 0.2f);
    EXPECT_NEAR(copy->euler_angles().y, hero->euler_angles().y, 1);
    const p_nets_sync* sync = copy->get<p_nets_sync>();
    EXPECT_EQ(sync->player_name, name_of(a));
    EXPECT_NEAR(copy->get<stats>()->health, hero->get<stats>()->health, 0.5f); // it regenerates meanwhile
    EXPECT_EQ(copy->get<p_score>()->kill, 2);
    EXPECT_FLOAT_EQ(copy->get<p_lookat>()->sensitive_offset.y, 4);
    ASSERT_NE(sync->anim.get(), nullptr);
    EXPECT_TRUE(sync->anim->get_bool("IsStrafing"));
    EXPECT_EQ(copy_in(a)->get<p_nets_sync>()->player_name, name_of(b));

    World& c = peer("c");
    c.find("game_manager")->send("join_game", {std::string("Game 1")});
    frames(20);
    const auto others = c.find_with_tag("otherplayer");
    ASSERT_EQ(others.size(), 2u);
    bool saw_a = false;
    for (SceneObject* o : others) {
        if (o->get<p_nets_sync>()->player_name != name_of(a)) continue;
        saw_a = true;
        EXPECT_LT(plat::distance(o->position(), hero->position()), 0.2f);
    }
    EXPECT_TRUE(saw_a);
}

TEST_F(Room, OverASlowLossyLinkTheCopyStillCatchesUp) {
    auto [a, b] = a_hosts_b();
    for (World* w : {&a, &b}) {
        hub.set_delay(*w, 80);
        hub.set_loss(*w, 0.3f);
    }
    SceneObject* hero = mine(a);
    ASSERT_NE(hero, nullptr);
    const Vec3 from = hero->position();
    for (int i = 1; i <= 120; ++i) { // two seconds' walk of 6 units
        {
            World::Scope s(a);
            hero->set_position(from + Vec3{0.05f * static_cast<float>(i), 0, 0});
        }
        frames(1);
    }
    frames(120);
    EXPECT_GT(plat::distance(hero->position(), from), 5.5f);
    SceneObject* copy = copy_in(b);
    ASSERT_NE(copy, nullptr);
    EXPECT_LT(plat::distance(copy->position(), hero->position()), 0.2f);
}

TEST_F(Room, ACharacterMadeLateInAFrameStreamsItsOwnRecordFromTheFirstStream) {
    auto [a, b] = a_hosts_b();
    b.log().clear();
    // Spawned by timers, after the frame's updates, in six frames running: one of them is a frame
    // whose end writes the streams before the new character's first update.
    {
        World::Scope s(a);
        for (int i = 0; i < 6; ++i)
            a.after(0.5f + static_cast<float>(i) * kFrame, [] { g_mang::instance()->random_home_spawn(); });
    }
    frames(90);
    EXPECT_FALSE(b.log().contains("p_nets_sync")) << "a record was refused";
    SceneObject* copy = copy_in(b);
    ASSERT_NE(copy, nullptr);
    EXPECT_LT(plat::distance(copy->position(), mine(a)->position()), 0.2f);
}
