// The room keeps for later joiners only the buffered calls they still need: a call that states a
// whole record replaces the one before it, so long games stay within the room's bound.
#include "platform/net/room_server.h"
#include "tests/net/peers.h"

#include <gtest/gtest.h>

using namespace plat;

namespace {
struct KeptCalls : TwoPeers {
    void SetUp() override { join_all(); }
    // What a peer joining now is given, on the manager and on b's hero.
    std::pair<std::vector<std::string>, std::vector<std::string>> late_joiner_sees() {
        World& d = p.add("late" + std::to_string(joiners++));
        p.join(d);
        auto calls = [](const std::vector<std::string>& seen) {
            std::vector<std::string> out;
            for (const std::string& s : seen)
                if (s.find('@') != std::string::npos) out.push_back(s);
            return out;
        };
        std::vector<std::string> hero;
        for (SceneObject* o : d.roots())
            if (o->name == "hero(Clone)" && !o->is_destroyed()) hero = calls(o->get<net_probe>()->seen);
        return {calls(Peers::probe(d).seen), hero};
    }
    int joiners = 0;
};
} // namespace

TEST_F(KeptCalls, AWholeRecordReplacesTheOneBeforeOnTheSameIdentityOnly) {
    RoomServer::Limits limits;
    limits.buffered_calls = 4; // a replacing call is kept even when the room is at its bound
    p.hub.server().set_limits(limits);
    p.hub.server().set_supersedes({{"note", 0}});
    SceneObject* hero = Peers::net(b).instantiate("hero", Vec3(), Quat());
    ASSERT_NE(hero, nullptr);
    hero->get<NetIdentity>()->rpc("note", RpcTarget::others, {std::string("h1")}, true);
    for (const char* n : {"one", "two", "three", "four", "five"})
        Peers::manager(a).rpc("note", RpcTarget::others, {std::string(n)}, true);
    hero->get<NetIdentity>()->rpc("note", RpcTarget::others, {std::string("h2")}, true);
    Peers::manager(b).rpc("hit", RpcTarget::others, {1.0f, 2}, true);
    Peers::manager(b).rpc("hit", RpcTarget::others, {1.0f, 2}, true);
    p.step(3);
    const auto [manager, on_hero] = late_joiner_sees();
    EXPECT_EQ(manager, (std::vector<std::string>{"note:five@1", "hit:1,2@2", "hit:1,2@2"}));
    EXPECT_EQ(on_hero, (std::vector<std::string>{"note:h2@2"}));
    EXPECT_FALSE(p.hub.log().contains("relayed but not kept"));
}

TEST_F(KeptCalls, ACallKeyedByItsFirstArgumentKeepsTheLatestOfEachInTheirOrder) {
    p.hub.server().set_supersedes({{"hit", 1}});
    for (auto [damage, from] : {std::pair{5.0f, 1}, {7.0f, 1}, {5.0f, 2}, {9.0f, 2}, {7.0f, 3}})
        Peers::manager(a).rpc("hit", RpcTarget::others, {damage, from}, true);
    for (const char* n : {"one", "two"})
        Peers::manager(a).rpc("note", RpcTarget::others, {std::string(n)}, true);
    p.step(3);
    const auto [manager, on_hero] = late_joiner_sees();
    EXPECT_EQ(manager,
              (std::vector<std::string>{"hit:5,2@1", "hit:9,2@1", "hit:7,3@1", "note:one@1", "note:two@1"}));
}
