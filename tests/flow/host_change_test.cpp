// Three players on the built-in level; the host's game vanishes mid-wave. The room goes on: the
// wave zombies, the woken spawn-point zombies, the wave's counters and a dropped item carry on
// under the next host, and a player who joins afterwards sees what the others see.
#include "combat/stats.h"
#include "enemies/active_ai_mng.h"
#include "enemies/ai_spawnpoint.h"
#include "enemies/intelligence_navmesh.h"
#include "enemies/navmesh_targetonly.h"
#include "enemies/wave_mng.h"
#include "flow/g_currentgame.h"
#include "flow/g_mang.h"
#include "items/p_items.h"
#include "platform/core/world.h"
#include "platform/net/hub.h"
#include "platform/net/message.h"
#include "platform/net/net.h"
#include "platform/ui/widgets.h"
#include "tests/support/level_fixture.h"
#include "world/item_spawner.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <vector>

using plat::SceneObject;
using plat::Vec3;
using plat::World;

namespace {
struct HostLeaves : ::testing::Test {
    plat::NetHub hub{11};
    std::vector<std::unique_ptr<World>> worlds;
    std::vector<World*> running; // the games still going
    World *a = nullptr, *b = nullptr, *c = nullptr;

    World& add(const std::string& name) {
        worlds.push_back(
            std::make_unique<World>(plat::WorldOptions{static_cast<uint64_t>(worlds.size() + 1), name}));
        World& w = *worlds.back();
        EXPECT_TRUE(fixture::load_built_in_level(w, {.hub = &hub, .connect = true}));
        running.push_back(&w);
        frames(5);
        return w;
    }
    void SetUp() override {
        a = &add("a");
        a->find("game_manager")->send("createroom");
        frames(5);
        b = &add("b");
        b->find("game_manager")->send("join_game", {std::string("Game 1")});
        c = &add("c");
        c->find("game_manager")->send("join_game", {std::string("Game 1")});
        frames(20);
        for (World* w : running) ASSERT_TRUE(net(*w).in_room()) << w->name();
        ASSERT_TRUE(net(*a).is_host());
    }
    void frames(int n) {
        for (int i = 0; i < n; ++i)
            for (World* w : running) w->step(fixture::frame);
    }
    void seconds(float s) { frames(static_cast<int>(s / fixture::frame)); }
    // The host's game is gone without a word; the room passes the host on to b.
    void host_vanishes() {
        hub.drop(*a);
        std::erase(running, a);
        frames(3);
        ASSERT_TRUE(net(*b).is_host());
    }
    static plat::Net& net(World& w) { return w.service<plat::Net>(); }
    template <class T> static T* ins(World& w, plat::Instance<T>& i) {
        World::Scope s(w);
        return i.get();
    }
    static wave_mng& waves(World& w) { return *ins(w, wave_mng::ins); }
    static active_ai_mng& points(World& w) { return *ins(w, active_ai_mng::ins); }
    static item_spawns_wrapper& items(World& w) { return ins(w, item_spawner::instance)->wrap; }
    static game_state match(World& w) { return ins(w, g_currentgame::ins)->current_state; }
    // A guest takes the item of a level point: it asks the host, whose record keeps it.
    static void take_point(World& w, int point) {
        const int seen = items(w).points_and_itemid[static_cast<size_t>(point)];
        w.find("game_manager")
            ->get<plat::NetIdentity>()
            ->rpc("take_point", plat::RpcTarget::host, {point, seen});
    }
    static SceneObject* player(World& w) {
        World::Scope s(w);
        return g_mang::instance()->player.get();
    }
    // Wave zombies by network id.
    static std::map<int, SceneObject*> wave_zombies(World& w) {
        std::map<int, SceneObject*> out;
        for (SceneObject* o : w.roots())
            if (!o->is_destroyed() && o->get<intelligence_navmesh>())
                if (auto* id = o->get<plat::NetIdentity>(); id && id->id > 0) out[id->id] = o;
        return out;
    }
    static std::string text(World& w, const char* path) {
        SceneObject* o = w.find(path);
        return o && o->get<plat::Text>() ? o->get<plat::Text>()->text : "(none)";
    }
    // The host goes to wave 3 and lets two of its zombies out.
    void wave_three_with_two_zombies() {
        World::Scope s(*a);
        wave_mng& w = waves(*a);
        w.wave = 2;
        w.wave_changed();
        seconds(2 * wave_mng::spawn_interval + 0.5f);
        ASSERT_EQ(w.spawned, 2);
    }
};
} // namespace

TEST_F(HostLeaves, TheWaveItsZombiesAndTheLevelsZombiesCarryOnUnderTheNextHost) {
    wave_three_with_two_zombies();
    // A spawn-point zombie wakes, and the host's player drops a box of rounds.
    {
        World::Scope s(*a);
        ai_spawnpoint* west = points(*a).point(0);
        ASSERT_NE(west, nullptr);
        points(*a).spawn_zombie(west->object().position(), 0);
        p_items* inv = player(*a)->get<p_items>();
        inv->addthisitem("9mm"); // ammunition: carried, never equipped
        inv->dropitem(inv->finditem("9mm")->universalid);
    }
    take_point(*c, 0);
    // c stands near the woken point, so it keeps its zombie when the host's character goes.
    player(*c)->set_position(points(*c).point(0)->object().position() + Vec3(4, 0, 0));
    seconds(3); // the snapshots begin two seconds after the host joined

    const std::map<int, SceneObject*> before = wave_zombies(*a);
    ASSERT_EQ(before.size(), 2u);
    SceneObject* ammo_on_b = b->find("9mm(Clone)");
    ASSERT_NE(ammo_on_b, nullptr);
    for (World* w : {b, c}) {
        EXPECT_EQ(text(*w, "screens/ingame/status/wave"), "WAVE 3") << w->name();
        EXPECT_EQ(text(*w, "screens/ingame/status/left"), "Remaining 9") << w->name();
        EXPECT_EQ(waves(*w).spawned, 2) << w->name();
        ASSERT_NE(points(*w).point(0)->target.get(), nullptr) << w->name();
    }
    const float timer_at_drop = waves(*a).spawn_timer();
    const game_state match_before = match(*a);
    const Vec3 ammo_at = ammo_on_b->position();

    host_vanishes();
    int frames_to_next = 0;
    for (World* w : {b, c}) {
        // The same zombies, none gone; on the new host they think again.
        std::map<int, SceneObject*> now = wave_zombies(*w);
        ASSERT_EQ(now.size(), 2u) << w->name();
        for (const auto& [id, z] : before) {
            ASSERT_TRUE(now.count(id)) << w->name() << " lost zombie " << id;
            EXPECT_EQ(now[id]->get<plat::NetIdentity>()->owner(), net(*b).actor());
            EXPECT_EQ(now[id]->get<intelligence_navmesh>()->active_and_enabled(), w == b) << w->name();
        }
        EXPECT_EQ(waves(*w).wave, 3) << w->name();
        EXPECT_EQ(waves(*w).zombie_count, 9) << w->name();
        EXPECT_EQ(waves(*w).left, 9) << w->name();
        SceneObject* ammo = w->find("9mm(Clone)");
        ASSERT_NE(ammo, nullptr) << w->name();
    }
    EXPECT_LT(plat::distance(b->find("9mm(Clone)")->position(), ammo_at), 0.5f);
    // The match and the item record go on as they were.
    EXPECT_EQ(match(*b), match_before);
    EXPECT_EQ(match(*c), match_before);
    take_point(*c, 1);

    // A guest hurts and kills the woken spawn-point zombie: "dmg" goes to the new host.
    SceneObject* west_on_b = points(*b).point(0)->target.get();
    ASSERT_NE(west_on_b, nullptr);
    const int c_player_id = player(*c)->get<plat::NetIdentity>()->id;
    plat::NetIdentity* gm_c = c->find("game_manager")->get<plat::NetIdentity>();
    const float health = west_on_b->get<navmesh_targetonly>()->Health;
    gm_c->rpc("dmg", plat::RpcTarget::host, {0, 10.0f, c_player_id});
    frames(2);
    EXPECT_FLOAT_EQ(west_on_b->get<navmesh_targetonly>()->Health, health - 10);
    gm_c->rpc("dmg", plat::RpcTarget::host, {0, health, c_player_id});
    frames(6);
    EXPECT_LE(west_on_b->get<navmesh_targetonly>()->Health, 0);
    SceneObject* west_on_c = points(*c).point(0)->target.get();
    ASSERT_NE(west_on_c, nullptr);
    EXPECT_LE(west_on_c->get<navmesh_targetonly>()->Health, 0); // the new host's snapshots say so
    EXPECT_EQ(west_on_c->get<navmesh_targetonly>()->phase, AIState::death);
    frames_to_next += 8;

    // The next zombie comes when it would have under the old host.
    while (waves(*b).spawned == 2 && frames_to_next < 600) {
        frames(1);
        ++frames_to_next;
    }
    const float expected = wave_mng::spawn_interval - timer_at_drop;
    EXPECT_NEAR((frames_to_next + 3) * fixture::frame, expected, 0.25f);
    frames(5);
    EXPECT_EQ(waves(*c).spawned, 3);
    EXPECT_EQ(wave_zombies(*c).size(), 3u);

    // The zombies hunt the players who stay: c walks up to one, and b's brain goes after it.
    SceneObject* z_on_b = wave_zombies(*b).begin()->second;
    const int z_id = wave_zombies(*b).begin()->first;
    player(*c)->set_position(z_on_b->position() + Vec3(3, 0, 0));
    seconds(1);
    intelligence_navmesh* brain = z_on_b->get<intelligence_navmesh>();
    ASSERT_NE(brain->TARGET.get(), nullptr);
    const int hunted = brain->TARGET->get<plat::NetIdentity>()->owner();
    EXPECT_TRUE(hunted == net(*b).actor() || hunted == net(*c).actor()) << hunted;
    EXPECT_TRUE(brain->state == AIState::chase || brain->state == AIState::attack);
    EXPECT_NE(wave_zombies(*c)[z_id], nullptr);

    // A rest on the new host reaches the guest, upgrade button and all.
    {
        World::Scope s(*b);
        waves(*b).left = 1;
        waves(*b).One_died();
    }
    seconds(1);
    EXPECT_TRUE(waves(*c).rest_active);
    EXPECT_TRUE(waves(*c).upgrade_button->active_self());
    EXPECT_LT(waves(*c).rest_time, wave_mng::rest_length - 0.5f);
    EXPECT_EQ(text(*c, "screens/ingame/status/left").rfind("Time Left until next wave ", 0), 0u);

    // A player who joins now sees the zombies, the wave and the item as the others do.
    World& d = add("d");
    d.find("game_manager")->send("join_game", {std::string("Game 1")});
    frames(20);
    ASSERT_TRUE(net(d).in_room());
    EXPECT_EQ(wave_zombies(d).size(), wave_zombies(*b).size());
    for (const auto& [id, z] : wave_zombies(*b)) EXPECT_TRUE(wave_zombies(d).count(id)) << id;
    EXPECT_EQ(waves(d).wave, 3);
    EXPECT_TRUE(waves(d).rest_active);
    EXPECT_NE(d.find("9mm(Clone)"), nullptr);
    EXPECT_EQ(points(d).point(0)->target.get() != nullptr, points(*b).point(0)->target.get() != nullptr);
    ASSERT_GE(items(d).spawned.size(), 2u);
    EXPECT_TRUE(items(d).spawned[0]);
    EXPECT_TRUE(items(d).spawned[1]);
}

TEST_F(HostLeaves, AWaveStateFromAnyoneButTheHostOrOutOfRangeChangesNothing) {
    seconds(1);
    ASSERT_EQ(waves(*c).wave, 1);
    uint32_t seq = 1000000;
    auto say = [&](int sender, plat::Args values) {
        c->log().clear();
        hub.inject_to(*c, plat::encode(plat::msg::Streams{sender, {{3, ++seq, std::move(values)}}}));
        frames(1);
    };
    const int host = net(*a).actor();
    struct Case {
        const char* what;
        plat::Args values;
    } cases[] = {
        {"a negative wave", {-1, 3, 0, 3, false, 20.0f, 0.0f}},
        {"more made than the wave has", {4, 12, 13, 12, false, 20.0f, 0.0f}},
        {"more left than the wave has", {4, 12, 0, 13, false, 20.0f, 0.0f}},
        {"a rest longer than a rest", {4, 12, 0, 12, true, 1e9f, 0.0f}},
        {"a negative timer", {4, 12, 0, 12, false, 20.0f, -1.0f}},
    };
    for (const Case& k : cases) {
        say(host, k.values);
        EXPECT_EQ(waves(*c).wave, 1) << k.what;
        EXPECT_TRUE(c->log().contains("wave_mng: the wave state from actor 1 is out of range; dropped"))
            << k.what;
    }
    // From a guest it changes nothing either.
    say(net(*b).actor(), {9, 27, 0, 27, false, 20.0f, 0.0f});
    EXPECT_EQ(waves(*c).wave, 1);
    EXPECT_TRUE(c->log().contains("who does not own it: dropped"));
    // The host's own, in range, is taken.
    say(host, {4, 12, 2, 11, false, 20.0f, 3.0f});
    EXPECT_EQ(waves(*c).wave, 4);
    EXPECT_EQ(waves(*c).left, 11);
}
