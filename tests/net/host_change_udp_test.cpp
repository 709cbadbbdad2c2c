// The room server program on a loopback port, three games on the built-in level. The host's game
// dies without a goodbye mid-wave; once the server gives up on it the fight goes on for the others.
#include "enemies/intelligence_navmesh.h"
#include "enemies/wave_mng.h"
#include "platform/net/enet_link.h"
#include "platform/net/net.h"
#include "tests/net/server_program.h"
#include "tests/support/level_fixture.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>

using namespace plat;

namespace {
std::map<int, SceneObject*> wave_zombies(World& w) {
    std::map<int, SceneObject*> out;
    for (SceneObject* o : w.roots())
        if (!o->is_destroyed() && o->get<intelligence_navmesh>())
            if (auto* id = o->get<NetIdentity>(); id && id->id > 0) out[id->id] = o;
    return out;
}
wave_mng& waves(World& w) {
    World::Scope s(w);
    return *wave_mng::ins.get();
}
} // namespace

TEST(HostChangeOverUdp, TheHostsGameDiesMidWaveAndTheFightGoesOn) {
    test_server::Program server({"--port", "0", "--timeout-ms", "1000"});
    const std::string address = server.address();
    ASSERT_FALSE(address.empty()) << server.text;

    std::vector<std::unique_ptr<World>> worlds;
    std::map<World*, EnetLink*> links;
    std::vector<World*> running;
    for (const char* name : {"a", "b", "c"}) {
        worlds.push_back(std::make_unique<World>(WorldOptions{worlds.size() + 1, name}));
        World& w = *worlds.back();
        ASSERT_TRUE(fixture::load_built_in_level(w));
        w.service<Net>().set_link_factory([&links, address](World& world, const std::string&) {
            auto l = std::make_unique<EnetLink>(address, &world.log(), 1000);
            links[&world] = l.get();
            return l;
        });
        running.push_back(&w);
    }
    World &a = *worlds[0], &b = *worlds[1], &c = *worlds[2];
    // Frames of game time, a millisecond of real time apart, until `done` (a minute at most: a
    // wave's zombie takes eight seconds of game time, which a busy machine plays slowly).
    auto until = [&](const std::function<bool()>& done) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (!done() && std::chrono::steady_clock::now() < end) {
            for (World* w : running) w->step(fixture::frame);
            server.read_more();
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return done();
    };
    for (World* w : running) w->service<Net>().connect("eu", "1.0");
    ASSERT_TRUE(until([&] { return a.service<Net>().in_lobby() && c.service<Net>().in_lobby(); }));
    a.find("game_manager")->send("createroom");
    ASSERT_TRUE(until([&] { return a.service<Net>().in_room(); }));
    for (World* w : {&b, &c}) w->find("game_manager")->send("join_game", {std::string("Game 1")});
    ASSERT_TRUE(until([&] { return b.service<Net>().in_room() && c.service<Net>().in_room(); }));

    {
        World::Scope s(a);
        waves(a).wave = 2;
        waves(a).wave_changed();
    }
    ASSERT_TRUE(until([&] { return !wave_zombies(b).empty() && !wave_zombies(c).empty(); }));
    ASSERT_TRUE(until([&] { return waves(c).wave == 3; }));
    const int zombie = wave_zombies(b).begin()->first;

    links[&a]->vanish();
    std::erase(running, &a);
    ASSERT_TRUE(until([&] { return b.service<Net>().is_host(); })) << server.text;
    EXPECT_NE(server.text.find("stopped answering"), std::string::npos) << server.text;
    for (World* w : {&b, &c}) {
        ASSERT_TRUE(wave_zombies(*w).count(zombie)) << w->name();
        EXPECT_EQ(waves(*w).wave, 3) << w->name();
    }
    EXPECT_TRUE(wave_zombies(b)[zombie]->get<intelligence_navmesh>()->active_and_enabled());

    // The next zombie of the wave comes from the new host and reaches the other player.
    const size_t out = wave_zombies(c).size();
    const int spawned = waves(b).spawned;
    // (A creation the old host sent just before it died may still come in on the way.)
    ASSERT_TRUE(until([&] { return waves(b).spawned == spawned + 1 && waves(c).spawned == spawned + 1; }));
    ASSERT_TRUE(until([&] { return wave_zombies(c).size() > out; }));
}
