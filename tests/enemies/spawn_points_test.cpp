// Spawn-point zombies: the host wakes a point when a player's awareness volume comes in and puts
// it to sleep when the last one leaves, runs the zombie and takes its damage; the other peers
// copy it from the host's snapshots. What arrives out of turn or out of range is dropped.
#include "combat/p_awareness.h"
#include "enemies/active_ai_mng.h"
#include "enemies/ai_spawnpoint.h"
#include "enemies/navmesh_targetonly.h"
#include "flow/KD_mng.h"
#include "flow/g_mang.h"
#include "flow/layers.h"
#include "hud/anEntity.h"
#include "platform/physics/collider.h"
#include "tests/enemies/yard.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace plat;

namespace {

// The managers a point reaches and two points, A at (10, 0, 0) and B at (-20, 0, 20).
std::string level(int chance_a = 10) {
    // The order in spawn_points gives the ids used throughout these tests: A is 0 and B is 1. The
    // text is spliced into a longer list of objects, hence the comma at its end. Only A has a fake
    // figure.
    return R"({"name": "game_manager", "components": [
        {"type": "NetIdentity", "fields": {"id": 1}},
        {"type": "g_mang"},
        {"type": "active_ai_mng", "fields": {"enemy": "ai/Resident", "spawn_points": ["points/A", "points/B"]}},
        {"type": "KD_mng"}]},
      {"name": "console", "components": [{"type": "g_console", "fields": {"spawn_zombies": true}}]},
      {"name": "hud", "components": [{"type": "ui_ingame"}]},
      {"name": "points", "children": [
        {"name": "A", "layer": 2, "position": [10, 0, 0], "components": [
          {"type": "SphereCollider", "fields": {"is_trigger": true, "radius": 1}},
          {"type": "ai_spawnpoint", "fields": {"canmake": true, "chance": )" +
           std::to_string(chance_a) + R"(, "fake": "points/A/fake"}}], "children": [{"name": "fake"}]},
        {"name": "B", "layer": 2, "position": [-20, 0, 20], "components": [
          {"type": "SphereCollider", "fields": {"is_trigger": true, "radius": 1}},
          {"type": "ai_spawnpoint", "fields": {"canmake": true, "chance": 10}}]}]},)";
}

// A null hub gives a yard on its own; yards that share a hub meet in one room.
YardOptions options(NetHub* hub, const char* name, int chance_a = 10) {
    YardOptions o;
    o.hub = hub;
    o.name = name;
    o.extra_objects = level(chance_a);
    return o;
}

active_ai_mng& mng(Yard& y) {
    return *y.w.find("game_manager")->get<active_ai_mng>();
}
ai_spawnpoint& point(Yard& y, const char* name) {
    return *y.w.find(std::string("points/") + name)->get<ai_spawnpoint>();
}
// Gives null when the point has no zombie, so callers can check for both with one test.
navmesh_targetonly* zombie_of(ai_spawnpoint& p) {
    SceneObject* z = p.target.get();
    return z ? z->get<navmesh_targetonly>() : nullptr;
}

// A player with an awareness volume of radius 5.
SceneObject& aware_player(Yard& y, Vec3 at, int id) {
    SceneObject& p = y.add_player(at, id);
    World::Scope scope(y.w);
    World::Building b(y.w);
    SceneObject& a = y.w.create("awareness", &p);
    a.tag = "p_awareness";
    a.set_layer(layers::ignore_queries);
    a.add<SphereCollider>().is_trigger = true;
    a.get<SphereCollider>()->radius = 5;
    a.add<p_awareness>();
    return p;
}

// Damage is addressed to the host whoever sends it. A guest's message needs a few frames to
// arrive, while the host's own call has taken effect when this returns, and the kill test relies
// on that.
void send_dmg(Yard& from, int id, float damage, int viewid) {
    World::Scope scope(from.w);
    from.w.find("game_manager")->get<NetIdentity>()->rpc("dmg", RpcTarget::host, {id, damage, viewid});
}

// More than 40 from both A and B, well outside the touching distance of 6.
constexpr Vec3 far_away{-25, 0, -25};

} // namespace

// The point counts the players near it in `needed`. The first to come makes the zombie, the second
// only raises the count to 2, and the zombie goes when the count is back at 0.
TEST(SpawnPoint, TheHostWakesAPointAndTheLastPlayerToLeavePutsItToSleep) {
    Yard y(options(nullptr, "host"));
    y.join();
    ai_spawnpoint& a = point(y, "A");
    SceneObject& one = aware_player(y, far_away, 50);
    SceneObject& two = aware_player(y, far_away, 51);
    y.frames(3);
    EXPECT_EQ(a.target.get(), nullptr);
    EXPECT_TRUE(a.fake->active_self());

    // 4 away from A at (10, 0, 0), so the volumes overlap.
    one.set_position({6, 0, 0});
    y.frames(3);
    ASSERT_NE(zombie_of(a), nullptr);
    SceneObject* z = a.target.get();
    EXPECT_EQ(a.needed, 1);
    EXPECT_FALSE(a.fake->active_self());
    EXPECT_EQ(z->get<anEntity>()->identification, 0);
    EXPECT_EQ(mng(y).all, std::vector<int>{0});

    two.set_position({7, 0, 2});
    y.frames(3);
    EXPECT_EQ(a.needed, 2);
    EXPECT_EQ(a.target.get(), z);                                    // one zombie per point
    EXPECT_LT(distance(a.object().position(), z->position()), 0.2f); // the point travels with it

    // One player leaving takes the count from 2 to 1, and the same zombie must stay for the other.
    one.set_position(far_away);
    y.frames(3);
    EXPECT_EQ(a.target.get(), z);
    two.set_position(far_away);
    y.frames(3);
    EXPECT_EQ(a.needed, 0);
    EXPECT_EQ(a.target.get(), nullptr);
    EXPECT_TRUE(mng(y).all.empty());
    EXPECT_TRUE(y.w.find_all<navmesh_targetonly>().empty());
}

// The chance is out of ten: 0 never wakes, 10 wakes on each visit, and 3 should give about 200 * 3
// / 10 = 60 zombies, with 20 allowed either way for luck.
TEST(SpawnPoint, AWakeRollSucceedsAsOftenAsItsChanceSaysAndEveryLeaveIsCounted) {
    struct Case {
        int chance;
        int low, high; // zombies made in 200 visits
    };
    for (const Case c : {Case{0, 0, 0}, Case{3, 40, 80}, Case{10, 200, 200}}) {
        Yard y(options(nullptr, "host", c.chance));
        y.join();
        World::Scope scope(y.w);
        ai_spawnpoint& a = point(y, "A");
        int made = 0;
        for (int i = 0; i < 200; ++i) {
            a.Activate(0);
            if (a.target) ++made;
            a.Deactivate();
            // The count must be 0 after a failed roll as well as after a successful one, or it
            // would drift over the visits.
            EXPECT_EQ(a.needed, 0);
            EXPECT_EQ(a.target.get(), nullptr);
            y.frames(1);
        }
        EXPECT_GE(made, c.low) << c.chance;
        EXPECT_LE(made, c.high) << c.chance;
    }
}

// If the failed wake left 1 behind in the count, the second wake would make it 2, and the single
// leave at the end would bring it down to 1 and keep the zombie.
TEST(SpawnPoint, AFailedWakeDoesNotKeepTheNextZombieAwakeForever) {
    Yard y(options(nullptr, "host", 0));
    y.join();
    World::Scope scope(y.w);
    ai_spawnpoint& a = point(y, "A");
    a.Activate(0); // fails: chance 0
    a.Deactivate();
    a.chance = 10;
    a.Activate(0);
    ASSERT_TRUE(a.target);
    a.Deactivate();
    EXPECT_EQ(a.target.get(), nullptr);
}

TEST(SpawnPoint, NoMoreThanTwentyZombiesAndNoneAtAPointThatMayNotMake) {
    Yard y(options(nullptr, "host"));
    y.join();
    World::Scope scope(y.w);
    active_ai_mng& m = mng(y);
    ai_spawnpoint& b = point(y, "B");
    b.canmake = false;
    b.Activate(0);
    EXPECT_EQ(b.target.get(), nullptr);
    // Allowed to make zombies again, so from here only the number in the last snapshot can refuse.
    b.canmake = true;
    // The limit is checked against the entries of the last snapshot, so resizing that list stands
    // for twenty zombies without making them: 20 refuses and 19 still lets one through.
    m.all_streams.all.resize(20); // the last snapshot held twenty
    b.Activate(0);
    EXPECT_EQ(b.target.get(), nullptr);
    m.all_streams.all.resize(19);
    // Two leaves answer the two refused wakes above, so the last wake starts from a count of 0.
    b.Deactivate();
    b.Deactivate();
    b.Activate(0);
    EXPECT_NE(b.target.get(), nullptr);
}

namespace {
// The hub is declared before the yards because both are built with a pointer to it, and members
// are built in this order and destroyed in reverse. The host must join first to become the host.
struct Shared : ::testing::Test {
    NetHub hub;
    Yard host{options(&hub, "host")};
    Yard guest{options(&hub, "guest")};
    SceneObject* me = nullptr;
    void SetUp() override {
        host.join();
        guest.join();
        me = &aware_player(host, far_away, 50);
        // Makes character 50 the host's own player, the one whose kills are credited.
        host.w.find("game_manager")->get<g_mang>()->player = me;
    }
    void frames(int n) {
        for (int i = 0; i < n; ++i) {
            // The peers take turns frame by frame, so neither runs ahead and messages pass in both
            // directions.
            host.frames(1);
            guest.frames(1);
        }
    }
    // Wakes point A on the host and lets the snapshots start.
    navmesh_targetonly& wake() {
        // 4.5 away from A, within the touching distance of 6.
        me->set_position({5.5f, 0, 0});
        frames(3);
        navmesh_targetonly* z = zombie_of(point(host, "A"));
        EXPECT_NE(z, nullptr);
        // 150 frames are 2.5 s, enough for the first snapshot to go out and reach the guest.
        frames(150); // the first snapshot goes after 2 s
        return *z;
    }
};
} // namespace

TEST_F(Shared, ANonHostWakesNothing) {
    SceneObject& p = aware_player(guest, far_away, 60);
    p.set_position({7, 0, 0});
    frames(5);
    EXPECT_EQ(point(guest, "A").needed, 1); // counted, for the day the guest is the host
    EXPECT_EQ(point(guest, "A").target.get(), nullptr);
    {
        World::Scope scope(guest.w);
        point(guest, "B").Activate(0); // even when asked directly
    }
    frames(2);
    EXPECT_EQ(point(guest, "B").target.get(), nullptr);
    EXPECT_EQ(point(host, "A").target.get(), nullptr);
}

TEST_F(Shared, SnapshotsMakeAndMoveTheCopiesOnTheOtherPeer) {
    navmesh_targetonly& z = wake();
    ai_spawnpoint& theirs = point(guest, "A");
    navmesh_targetonly* copy = zombie_of(theirs);
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->get<anEntity>()->identification, 0);
    EXPECT_EQ(mng(guest).total_active_zombies, std::vector<int>{0});
    EXPECT_FALSE(theirs.fake->active_self());
    EXPECT_FALSE(copy->agent->enabled()); // the host's snapshots move it
    EXPECT_NE(z.phase, AIState::idle);    // it hunts the host's player
    frames(30);
    EXPECT_LT(distance(copy->object().position(), z.object().position()), 1.0f);
    EXPECT_EQ(copy->anim->get_int("state"), z.anim->get_int("state"));
    // Set by hand on the host, so the guest can learn the value only from a snapshot; eight frames
    // must be enough for one.
    z.Health = 17;
    frames(8);
    EXPECT_FLOAT_EQ(copy->Health, 17);

    // The host lets the zombie go: so does the guest.
    me->set_position(far_away);
    // The id leaves the host's list, and the guest removes its copy once a snapshot arrives
    // without it.
    frames(8);
    EXPECT_EQ(point(host, "A").target.get(), nullptr);
    EXPECT_EQ(theirs.target.get(), nullptr);
    EXPECT_TRUE(mng(guest).total_active_zombies.empty());
    EXPECT_TRUE(guest.w.find_all<navmesh_targetonly>().empty());
}

// A snapshot describes the active zombies in full, so the late peer needs nothing that was sent
// before it joined.
TEST_F(Shared, APeerJoiningLaterHasTheCopiesWithinTheNextSnapshot) {
    navmesh_targetonly& z = wake();
    Yard late{options(&hub, "late")};
    late.join();
    for (int i = 0; i < 8; ++i) {
        frames(1);
        late.frames(1);
    }
    navmesh_targetonly* copy = zombie_of(point(late, "A"));
    ASSERT_NE(copy, nullptr);
    EXPECT_LT(distance(copy->object().position(), z.object().position()), 1.0f);
}

TEST_F(Shared, AZombieLeftOutOfTheSnapshotsIsGoneFromTheGuestToo) {
    navmesh_targetonly& z = wake();
    ASSERT_NE(zombie_of(point(guest, "A")), nullptr);
    // Destroyed directly and not through the point, so its id stays in the host's list. The
    // snapshot has to pass over the missing zombie, and the guest drops its copy because the entry
    // is absent.
    host.w.destroy(&z.object()); // as the oldest of the host player's kills goes
    frames(12);
    EXPECT_EQ(mng(host).all, std::vector<int>{0}); // still broadcast, but skipped
    EXPECT_EQ(point(guest, "A").target.get(), nullptr);
    EXPECT_TRUE(guest.w.find_all<navmesh_targetonly>().empty());
    EXPECT_EQ(host.w.log().count("sync: zombie 0 is gone"), 1);
}

TEST_F(Shared, AHitLowersHealthOnTheHostAndOnlyTheHostsOwnKillIsCredited) {
    navmesh_targetonly& z = wake();
    KD_mng& kd = *host.w.find("game_manager")->get<KD_mng>();
    g_mang& gm = *host.w.find("game_manager")->get<g_mang>();
    // Compared as a difference, so the test does not depend on the coins the game starts with.
    const int coins = gm.coins;
    // 60 - 25 leaves 35; the later hit of 50 takes it to -15, a kill, but by a character that is
    // not the host's player.
    send_dmg(guest, 0, 25, 900001); // a guest's character
    frames(2);
    EXPECT_FLOAT_EQ(z.Health, 35);
    send_dmg(guest, 0, 50, 900001); // the guest's kill: no reward on this path
    frames(2);
    EXPECT_LE(z.Health, 0);
    EXPECT_EQ(kd.kills, 0);
    EXPECT_EQ(gm.coins, coins);

    // Given its health again, the host's own player kills it: one kill, once.
    z.Health = 10;
    // 10 - 20 is -10, so this hit crosses zero and earns one kill and 100 coins. No frame is
    // needed before the checks, as the host handles its own call at once.
    send_dmg(host, 0, 20, 50);
    EXPECT_EQ(kd.kills, 1);
    EXPECT_EQ(gm.coins, coins + 100);
    EXPECT_EQ(mng(host).made_zombies.size(), 1u);
    // The zombie is already dead; a second hit must not pay again.
    send_dmg(host, 0, 20, 50);
    EXPECT_EQ(kd.kills, 1);
    EXPECT_EQ(gm.coins, coins + 100);
}

// With only A awake, id 1 is a real point without a broadcast zombie, and id 2 is the first past
// the two points. A NaN makes each ordered comparison false, so a plain test for negative damage
// would let it through and spoil the health for good.
TEST_F(Shared, ForgedOrOutOfRangeDamageIsDropped) {
    navmesh_targetonly& z = wake();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    struct Case {
        int id;
        float damage;
        const char* why;
    };
    for (const Case c : {Case{0, -30, "negative"}, Case{0, nan, "not a number"}, Case{0, inf, "infinite"},
                         Case{-1, 30, "id below the list"}, Case{2, 30, "id past the list"},
                         Case{1, 30, "a point that is not broadcast"}}) {
        send_dmg(guest, c.id, c.damage, 900001);
        frames(2);
        EXPECT_FLOAT_EQ(z.Health, 60) << c.why;
    }
    // A guest hitting in the host player's name kills without crediting the host.
    KD_mng& kd = *host.w.find("game_manager")->get<KD_mng>();
    // 100 is more than the 60 it has, so the zombie dies. The sender does not own character 50, so
    // the damage counts but the credit is withheld.
    send_dmg(guest, 0, 100, 50);
    frames(2);
    EXPECT_LE(z.Health, 0);
    EXPECT_EQ(kd.kills, 0);
    EXPECT_TRUE(host.w.log().contains("which it does not own"));
}

TEST_F(Shared, SnapshotsFromAGuestOrOutOfRangeAreDropped) {
    wake();
    active_ai_mng& theirs = mng(guest);
    navmesh_targetonly* copy = zombie_of(point(guest, "A"));
    ASSERT_NE(copy, nullptr);
    // Remembered so that a bad snapshot that was even partly applied would show as a changed
    // position.
    const Vec3 at = copy->current_pos;
    // Only the host sends snapshots: a guest's is refused by the room's rules on arrival.
    {
        World::Scope scope(guest.w);
        guest.w.find("game_manager")
            ->get<NetIdentity>()
            ->rpc("new_pos", RpcTarget::others, {std::string("l")});
    }
    // Only the host needs to step, to receive the message and refuse it; its zombie and its list
    // must come through untouched.
    host.frames(2);
    EXPECT_TRUE(host.w.log().contains("new_pos from actor"));
    EXPECT_TRUE(host.w.log().contains("refused: only the host may send it"));
    EXPECT_TRUE(point(host, "A").target);
    EXPECT_EQ(mng(host).all, std::vector<int>{0});

    const std::string zombie =
        R"({"id":0,"anim_state":2,"health":5,"level":1,"pos":{"x":1,"y":0,"z":1},"rot":{"x":0,"y":0,"z":0}})";
    // Changes one spot in a valid snapshot, so each text has a single fault and is refused for
    // that alone. Only the first match is replaced: for "x":1 that is the position. A `from` that
    // is not in the text would make replace throw.
    auto with = [](const std::string& from, const std::string& to) {
        std::string s =
            R"({"all":[{"id":0,"anim_state":2,"health":5,"level":1,"pos":{"x":1,"y":0,"z":1},"rot":{"x":0,"y":0,"z":0}}]})";
        s.replace(s.find(from), from.size(), to);
        return s;
    };
    // The faults cover broken JSON, an id past either end of the two points, an unknown animation
    // state, a huge coordinate, text in place of a number, the same id twice, and three entries
    // for two points.
    const std::string bad[] = {
        "{\"all\":[",
        "not json",
        with("\"id\":0", "\"id\":2"),
        with("\"id\":0", "\"id\":-1"),
        with("\"anim_state\":2", "\"anim_state\":99"),
        with("\"x\":1", "\"x\":1e30"),
        with("\"health\":5", "\"health\":\"lots\""),
        "{\"all\":[" + zombie + "," + zombie + "]}",
        "{\"all\":[" + zombie + "," + zombie + "," + zombie + "]}", // more than the points
    };
    for (const std::string& text : bad) {
        World::Scope scope(guest.w);
        // Called directly on the guest, so the rule about who may send does not come into play and
        // the contents alone decide.
        theirs.new_pos(text);
        EXPECT_EQ(theirs.total_active_zombies, std::vector<int>{0}) << text;
        EXPECT_EQ(copy->current_pos, at) << text;
        EXPECT_EQ(guest.w.find_all<navmesh_targetonly>().size(), 1u) << text;
    }
}
