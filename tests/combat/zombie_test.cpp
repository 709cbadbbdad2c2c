// A wave zombie's health: a hit turns it on the attacker and plays its brain's hurt sound; its
// death stops its spawn point, switches off its hit boxes and sounds once; on a peer that is not
// the host it dies only from the host's word.
#include "tests/combat/fixture.h"

#include "enemies/ai_spawnpoint.h"
#include "enemies/intelligence_navmesh.h"
#include "platform/audio/audio.h"
#include "platform/physics/collider.h"

#include <gtest/gtest.h>

using namespace combat_test;
using plat::SceneObject;
using plat::World;

namespace {
// A zombie with health, a brain that stands still, two hit boxes and its spawn point.
SceneObject& add_zombie(World& w, SceneObject*& point) {
    World::Building b(w);
    point = &w.create("point");
    point->add<ai_spawnpoint>().canmake = true;
    SceneObject& z = w.create("zombie");
    z.add<plat::AudioSource>();
    z.add<plat::SphereCollider>();
    intelligence_navmesh& brain = z.add<intelligence_navmesh>();
    brain.hurtsound = {"groan"};
    brain.owner = point;
    brain.set_enabled(false); // no thinking in the way
    stats& s = z.add<stats>();
    s.health = 30;
    s.hurtsound = {{"thump"}};
    s.diesound = {"zombie_die"};
    for (const char* part : {"chest", "head"}) w.create(part, &z).add<plat::BoxCollider>();
    return z;
}
} // namespace

TEST(ZombieHealth, AHitSoundsItsBrainAndItsDeathStopsItsPointOnce) {
    Solo s;
    World& w = *s.p.w;
    World::Scope scope(w);
    SceneObject* point = nullptr;
    SceneObject& z = add_zombie(w, point);
    stats& hp = *z.get<stats>();
    hp.getdmg(10);
    EXPECT_EQ(w.service<plat::Audio>().count("groan"), 1);
    EXPECT_EQ(w.service<plat::Audio>().count("thump"), 1);
    hp.getdmg(25);
    for (int i = 0; i < 5; ++i) w.step(dt);
    EXPECT_EQ(z.get<intelligence_navmesh>()->state, AIState::death);
    EXPECT_FALSE(point->get<ai_spawnpoint>()->canmake);
    EXPECT_TRUE(hp.all_collid[0]->enabled());
    EXPECT_FALSE(hp.all_collid[1]->enabled());
    EXPECT_FALSE(hp.all_collid[2]->enabled());
    EXPECT_TRUE(hp.enabled()); // a zombie's health stays on; its brain removes it
    EXPECT_EQ(w.service<plat::Audio>().count("zombie_die"), 1);
}

namespace {
struct ZombieOnTwoPeers : TwoInARoom {
    ZombieOnTwoPeers() : TwoInARoom("Host", "Guest") {}
    Peer* host = a;
    Peer* guest = b;
};
} // namespace

TEST_F(ZombieOnTwoPeers, APlayersHitTurnsItOnThePlayerAndTheGuestsCopyDiesOnTheHostsWord) {
    // The host network-creates a wave zombie from the character template, untagged.
    SceneObject* z = nullptr;
    {
        World::Scope scope(host->world());
        z = host->net().instantiate("hero", {0, 0, 5}, plat::Quat::identity());
        z->tag = "Untagged";
        z->add<intelligence_navmesh>().set_enabled(false);
    }
    room.frames(3);
    const int zid = z->get<plat::NetIdentity>()->id;
    SceneObject* copy = &guest->net().find(zid)->object();
    copy->tag = "Untagged";
    {
        World::Scope scope(guest->world());
        copy->add<intelligence_navmesh>().set_enabled(false);
    }
    // The guest's player hits it: on both peers it turns on the guest's character.
    {
        World::Scope scope(guest->world());
        copy->get<plat::NetIdentity>()->rpc("getdmg", plat::RpcTarget::all, {30.0f, guest->id()});
    }
    room.frames(3);
    EXPECT_EQ(z->get<intelligence_navmesh>()->TARGET.get(), host->hero_of(*guest));
    EXPECT_EQ(copy->get<intelligence_navmesh>()->TARGET.get(), guest->me);
    // A lethal hit only on the guest's copy leaves it standing there.
    {
        World::Scope scope(guest->world());
        copy->get<stats>()->getdmg(500, 0);
    }
    room.frames(3);
    EXPECT_NE(copy->get<intelligence_navmesh>()->state, AIState::death);
    // The host's copy dies, and says so.
    {
        World::Scope scope(host->world());
        z->get<stats>()->getdmg(500, 0);
    }
    room.frames(3);
    EXPECT_EQ(z->get<intelligence_navmesh>()->state, AIState::death);
    EXPECT_EQ(copy->get<intelligence_navmesh>()->state, AIState::death);
}
