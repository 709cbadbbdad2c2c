// Dropping an item throws its world pickup ahead of the character.
#include "fixture.h"
#include "items/p_equipment.h"
#include "platform/net/net.h"
#include "platform/physics/rigidbody.h"

#include <gtest/gtest.h>

using plat::SceneObject;
using plat::World;

// Drops items by catalogue number and follows them from the inventory into the world. The room is
// joined offline, so the pickup can be spawned at once, without a second peer. dropitem needs a
// carried, unequipped item and a registered template under "items/"; it then removes the item,
// hides its holster model and throws a "(Clone)" of the template. An item leaves the inventory
// exactly when its pickup appears.
TEST(Drop, PistolIsThrownAndItsHolsterHidden) {
    World w;
    World::Scope scope(w);
    SceneObject& pickup = w.create_template_object("Pistol");
    pickup.add<plat::NetIdentity>();
    pickup.add<plat::Rigidbody>();
    w.add_template("items/Pistol", pickup);
    w.service<plat::Net>().set_offline(true);
    w.service<plat::Net>().join_or_create("asas");

    SceneObject& c = w.create("character");
    c.set_position({1, 0, 1});
    p_items* inv;
    {
        World::Building b(w);
        inv = &c.add<p_items>();
        fill_catalogue(*inv);
    }
    SceneObject& holster = w.create("holster");
    inv->finditem("Pistol")->weapon_prop->passive_GO = &holster;
    inv->addthisitem("Pistol");
    ASSERT_TRUE(holster.active_self());

    inv->dropitem(inv->finditem("Pistol")->universalid);
    EXPECT_TRUE(inv->inven_weapon.empty());
    EXPECT_FALSE(holster.active_self());
    SceneObject* thrown = w.find("Pistol(Clone)");
    ASSERT_NE(thrown, nullptr);
    // The pickup starts two units above the character at (1, 0, 1); only the push afterwards
    // carries it forward.
    EXPECT_EQ(thrown->position(), (plat::Vec3{1, 2, 1}));
    // Ten steps of 0.02 s give the physics 0.2 s to move it.
    for (int i = 0; i < 10; ++i) w.step(0.02f);
    EXPECT_GT(thrown->position().z, 1.0f); // pushed along the character's forward (+z)

    inv->dropitem(9999);
    EXPECT_TRUE(w.log().contains("dropitem: no item numbered 9999"));
}

TEST(Drop, NeverCopiesNorLosesAnItem) {
    // What is carried, what is dropped, whether its pickup can be made; the pistol stays exactly
    // when no pickup appears.
    struct Case {
        const char* what;
        bool carried, equipped, pickup_exists;
    };
    const Case cases[] = {
        {"equipped", true, true, true},
        {"not carried", false, false, true},
        {"pickup cannot be made", true, false, false},
        {"plain drop", true, false, true},
    };
    for (const Case& c : cases) {
        // A new world for each case, so that a pickup thrown in an earlier one cannot be found by
        // name in the next.
        World w;
        World::Scope scope(w);
        // Leaving the template out is what makes the spawn fail in the third case.
        if (c.pickup_exists) {
            SceneObject& pickup = w.create_template_object("Pistol");
            pickup.add<plat::NetIdentity>();
            w.add_template("items/Pistol", pickup);
        }
        w.service<plat::Net>().set_offline(true);
        w.service<plat::Net>().join_or_create("asas");
        p_items* inv;
        {
            World::Building b(w);
            inv = &w.create("character").add<p_items>();
            fill_catalogue(*inv);
        }
        const item_ptr pistol = inv->finditem("Pistol");
        if (c.carried) inv->addthisitem("Pistol");
        // Set directly, because this character has no equipment component to do it.
        pistol->isequipped = c.equipped;
        inv->dropitem(pistol->universalid);
        const bool thrown = w.find("Pistol(Clone)") != nullptr;
        const bool kept = inv->has_item("Pistol");
        // With the flags from the table, only "plain drop" throws. The equipped pistol and the one
        // without a pickup must still be carried, and the one never carried must be neither thrown
        // nor gained.
        EXPECT_EQ(thrown, c.carried && !c.equipped && c.pickup_exists) << c.what;
        EXPECT_EQ(kept, c.carried && !thrown) << c.what;
    }
}
