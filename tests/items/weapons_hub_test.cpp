// Weapon handling between two peers of a hub: A's shot hurts B on both peers, B sees A's flash and
// bullet while its own camera stays still, and nobody but A may act for A's character.
#include "tests/items/range.h"

#include <gtest/gtest.h>

using namespace range;
using plat::SceneObject;
using plat::World;

namespace {
// Connects two peers through one hub and steps their worlds in turn. Each peer owns one character
// and holds a copy of the other's; a test acts on one world, lets frames carry the messages
// across, and checks the other.
struct Duel : ::testing::Test {
    plat::NetHub hub{9};
    Peer a, b;
    void SetUp() override {
        a.w = make_world("a", 1);
        b.w = make_world("b", 2);
        // Peer a enters the room before b starts to connect, so a creates it and is its host,
        // which the last test relies on.
        for (Peer* p : {&a, &b}) {
            hub.attach(p->world());
            p->world().service<plat::Net>().connect("eu", "1.0");
            frames(3);
            p->world().service<plat::Net>().join_or_create("r");
            // The wait for the room is limited to 50 frames, so a failed join ends in the
            // assertion below and not in an endless loop.
            for (int i = 0; i < 50 && !p->world().service<plat::Net>().in_room(); ++i) frames(1);
        }
        a.spawn({0, 0, 0});
        b.spawn({0.6f, 0, 10});
        frames(30); // creations reach the other peer; pools fill; weapons get ready
        ASSERT_TRUE(copy_of(b, a) && copy_of(a, b));
        arm(*copy_of(b, a)); // what equipping shows on every peer
    }
    void frames(int n) {
        for (int i = 0; i < n; ++i) {
            a.world().step(dt);
            b.world().step(dt);
        }
    }
    // `owner`'s character as `on` sees it.
    static SceneObject* copy_of(Peer& on, Peer& owner) {
        const int id = owner.me->get<plat::NetIdentity>()->id;
        plat::NetIdentity* n = on.world().service<plat::Net>().find(id);
        return n ? &n->object() : nullptr;
    }
    // Counts only active objects, because the pool keeps its unused ones inactive under the same
    // name.
    static std::vector<SceneObject*> handed_out(Peer& p, const char* name) {
        std::vector<SceneObject*> out;
        // Under the pool's object, or detached from it (bullets).
        for (const auto* list : {&p.find("game_manager").children(), &p.world().roots()})
            for (SceneObject* c : *list)
                if (c->name == name && c->active_self()) out.push_back(c);
        return out;
    }
};
} // namespace

TEST_F(Duel, AShotOnACharacterLowersItsHealthOnBothPeers) {
    a.touch().tap_button(0);
    // The hit has to travel over the hub, so both health values are read a few frames after the
    // tap.
    frames(3);
    EXPECT_FLOAT_EQ(b.me->get<stats>()->health, 80);
    EXPECT_FLOAT_EQ(copy_of(a, b)->get<stats>()->health, 80);
}

TEST_F(Duel, TheOtherPeerSeesTheFlashAndTheBulletWhileItsCameraStaysStill) {
    // Gives the shot a known target, so the expected direction can be worked out from the muzzle
    // of the copy on b.
    a.find("aim").set_position({0.6f, 1.5f, 30});
    const plat::Vec3 rig_before = b.find("rig").position();
    a.touch().tap_button(0);
    frames(1);
    EXPECT_TRUE(a.find("rig/cam").get<cam_col>()->shaketrue);
    frames(1);
    SceneObject* muzzle = copy_of(b, a)->find_child("muzzle");
    const auto flashes = handed_out(b, "flash");
    ASSERT_EQ(flashes.size(), 1u);
    EXPECT_LT((flashes[0]->position() - muzzle->position()).length(), 1e-3f);
    const auto bullets = handed_out(b, "bullet");
    ASSERT_EQ(bullets.size(), 1u);
    const plat::Vec3 to_aim = plat::Vec3{0.6f, 1.5f, 30} - muzzle->position();
    // The dot product of two unit vectors is 1 when they are parallel, so this allows only a very
    // small deviation.
    EXPECT_GT(dot(bullets[0]->forward(), to_aim.normalized()), 0.999f);
    const plat::Vec3 start = bullets[0]->position();
    frames(4);
    EXPECT_GT(dot(bullets[0]->position() - start, to_aim.normalized()), 3.0f); // it flies
    // The camera shake belongs to the shooter: a's flag was set after the first frame, while b's
    // flag, rig and own magazine stay untouched.
    EXPECT_FALSE(b.find("rig/cam").get<cam_col>()->shaketrue);
    EXPECT_EQ(b.find("rig").position(), rig_before);
    EXPECT_EQ(b.inv().hand()->ammo, 30);
}

TEST_F(Duel, AForeignReloadIsRefusedAndNeverTouchesTheMagazine) {
    // A magazine of 10 makes a wrongly accepted reload visible, because the count would change.
    a.inv().hand()->ammo = 10;
    {
        // Makes b's world the current one, so the calls below go out from b, which does not own
        // the character.
        World::Scope scope(b.world());
        plat::NetIdentity* as_seen = copy_of(b, a)->get<plat::NetIdentity>();
        as_seen->rpc("reload", plat::RpcTarget::all);
        as_seen->rpc("makebullet", plat::RpcTarget::all, {plat::Vec3{0, 0, 5}});
    }
    frames(3);
    EXPECT_TRUE(a.inv().hand()->mag->active_self());
    EXPECT_FALSE(a.inv().Anim->get_trigger("reloade"));
    EXPECT_EQ(a.inv().hand()->ammo, 10);
    EXPECT_TRUE(handed_out(a, "bullet").empty());
    EXPECT_TRUE(a.world().log().contains("refused"));
}

TEST_F(Duel, AGuestsHeadShotOnAnEnemyIsDamageTheHostApplies) {
    ASSERT_TRUE(a.world().service<plat::Net>().is_host());
    // The zombie is placed and activated in both worlds by hand, so the shooter and the host see
    // it in the same spot.
    for (Peer* p : {&a, &b}) {
        SceneObject& z = p->find("zombie");
        z.set_position({0.6f, 0, 6});
        z.set_active(true);
    }
    frames(2);
    b.touch().tap_button(0);
    frames(3);
    // One head shot counts as four times 20, so the host's zombie drops from 1000 to 920.
    EXPECT_FLOAT_EQ(a.find("zombie").get<navmesh_targetonly>()->Health, 1000 - 4 * 20);
    EXPECT_FLOAT_EQ(b.find("zombie").get<navmesh_targetonly>()->Health, 1000); // only the host's counts
    EXPECT_EQ(b.inv().hand()->ammo, 29);
}
