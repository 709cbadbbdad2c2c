// Two peers of a hub: A kills B. The kill is announced on both, A is paid, B spectates with its
// own reward, B's copy ragdolls everywhere, and what other peers forge changes nothing.
#include "tests/combat/fixture.h"

#include "platform/physics/rigidbody.h"

#include <gtest/gtest.h>

using namespace combat_test;
using plat::SceneObject;
using plat::World;

namespace {
struct TwoPeers : TwoInARoom {
    TwoPeers() : TwoInARoom("Alice", "Bob") {}
    void SetUp() override {
        TwoInARoom::SetUp();
        ASSERT_TRUE(a->me && b->me);
        ASSERT_TRUE(a->hero_of(*b) && b->hero_of(*a));
    }
    // Sends through `who`'s copy of `victim`'s identity, as `who` would.
    static void hit(Peer& who, Peer& victim, float damage, int attacker) {
        World::Scope scope(who.world());
        who.hero_of(victim)->get<plat::NetIdentity>()->rpc("getdmg", plat::RpcTarget::all,
                                                           {damage, attacker});
    }
    static stats& hp(Peer& on, Peer& owner) { return *on.hero_of(owner)->get<stats>(); }
};
} // namespace

TEST_F(TwoPeers, AKillIsAnnouncedPaidOnceAndRagdollsTheVictimOnEveryPeer) {
    hit(*a, *b, 40, a->id());
    room.frames(2);
    EXPECT_FLOAT_EQ(hp(*a, *b).health, 60);
    EXPECT_NEAR(hp(*b, *b).health, 60, 0.1); // B's own copy regenerates

    hit(*a, *b, 100, a->id());
    hit(*a, *b, 100, a->id()); // a second shot on its way: it meets a player already dead
    room.frames(4);
    const char* text = "Alice just killed this noob named Bob, rip";
    EXPECT_TRUE(a->world().log().contains(text));
    EXPECT_TRUE(b->world().log().contains(text));
    EXPECT_EQ(a->gm().coins, 100);
    EXPECT_EQ(a->kd().kills, 1);
    EXPECT_EQ(a->me->get<p_score>()->kill, 1);
    EXPECT_EQ(b->screens().state, uistate::Spectate);
    EXPECT_EQ(b->gm().coins, 100 + 100); // its own reward, and the first death's credit
    EXPECT_EQ(b->kd().deaths, 1);
    EXPECT_EQ(a->kd().deaths, 0);
    EXPECT_EQ(b->kd().kills, 0);
    for (Peer* on : {a, b}) EXPECT_EQ(on->world().log().count(text), 1) << on->world().name();
    for (Peer* on : {a, b}) {
        stats& s = hp(*on, *b);
        EXPECT_TRUE(s.is_dead()) << on->world().name();
        EXPECT_FALSE(s.enabled()) << on->world().name();
        EXPECT_FALSE(on->hero_of(*b)->get<p_score>()->enabled()) << on->world().name();
        for (size_t i = 1; i < s.rigids.size(); ++i) EXPECT_FALSE(s.rigids[i]->is_kinematic);
        World::Scope scope(on->world());
        for (const auto& p : g_players_mng::ins->active_players) EXPECT_NE(p.get(), on->hero_of(*b));
    }

    // A second lethal hit on the body pays nothing more, and the death is not run again.
    b->screens().changestateto("ingame"); // so that a second death would show
    hit(*a, *b, 100, a->id());
    room.frames(4);
    EXPECT_EQ(a->gm().coins, 100);
    EXPECT_EQ(a->kd().kills, 1);
    EXPECT_EQ(b->gm().coins, 200);
    EXPECT_EQ(b->kd().deaths, 1);
    EXPECT_EQ(b->screens().state, uistate::ingame);
    for (Peer* on : {a, b}) EXPECT_EQ(on->world().log().count(text), 1) << on->world().name();
}

TEST_F(TwoPeers, ACopyDoesNotDieFromItsOwnArithmeticButFromItsOwnersWord) {
    // A's copy of B takes a lethal hit that B's own copy never hears of.
    {
        World::Scope scope(a->world());
        hp(*a, *b).getdmg(500, 0);
    }
    room.frames(3);
    EXPECT_FALSE(hp(*a, *b).is_dead());
    EXPECT_FALSE(hp(*b, *b).is_dead());
    // B's own peer kills it: its word reaches A.
    {
        World::Scope scope(b->world());
        hp(*b, *b).getdmg(500);
    }
    room.frames(3);
    EXPECT_TRUE(hp(*a, *b).is_dead());
    // A "die" that does not come from the owner is refused.
    {
        World::Scope scope(b->world());
        b->hero_of(*a)->get<plat::NetIdentity>()->rpc("die", plat::RpcTarget::others);
    }
    room.frames(3);
    EXPECT_FALSE(hp(*a, *a).is_dead());
    EXPECT_TRUE(a->world().log().contains("refused: only the owner of the object may send it"));
}

TEST_F(TwoPeers, ForgedDamageAndForgedRewardsChangeNothing) {
    // Negative damage would heal.
    hit(*a, *b, -50, a->id());
    room.frames(3);
    EXPECT_FLOAT_EQ(hp(*b, *b).health, 100);
    EXPECT_TRUE(b->world().log().contains("is not a hit; dropped"));

    // B claims A rewarded it for a kill: only A's own peer may say that A died.
    {
        World::Scope scope(b->world());
        b->hero_of(*a)->get<plat::NetIdentity>()->rpc("reward", plat::RpcTarget::all, {b->id()});
    }
    room.frames(3);
    EXPECT_EQ(b->gm().coins, 0);
    EXPECT_EQ(b->kd().kills, 0);

    // B hits B in A's name: the damage lands, but with no attacker, so nobody is paid.
    hit(*b, *b, 200, a->id());
    room.frames(4);
    EXPECT_TRUE(hp(*b, *b).is_dead());
    EXPECT_EQ(a->gm().coins, 0);
    EXPECT_EQ(a->kd().kills, 0);
    EXPECT_FALSE(a->world().log().contains("just killed"));
    EXPECT_TRUE(b->world().log().contains("which it does not own: no attacker"));
}
