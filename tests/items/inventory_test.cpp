// Carrying items: lists by kind, stacks of ten, copies of what is already carried.
#include "fixture.h"
#include "flow/g_console.h"
#include "items/p_equipment.h"

#include "platform/net/identity.h"
#include "platform/net/net.h"

#include <gtest/gtest.h>

using plat::World;

namespace {
// Checks how p_items files added items into its stable, weapon and wearable lists, stacks or
// copies repeats, and removes by universalid. Most tests use a new world whose character has its
// catalogue filled before p_equipment is added. The first pickup of an item is the catalogue
// record itself, so a change made through finditem shows in the carried item too. The auto-equip
// test builds its own world because it also needs a console and a room.
struct Inventory : ::testing::Test {
    World w;
    // Declared after w, so the scope opens on a finished world and closes before that world is
    // destroyed.
    World::Scope scope{w};
    p_items* inv = nullptr;
    void SetUp() override {
        World::Building b(w);
        plat::SceneObject& c = w.create("character");
        inv = &c.add<p_items>();
        fill_catalogue(*inv);
        c.add<p_equipment>();
    }
};
} // namespace

TEST_F(Inventory, StackablesComeInTens) {
    // The first pickup sets the count instead of adding to it: the stack reads 10 afterwards, not
    // 87.
    inv->finditem("9mm")->quantity = 77; // whatever the catalogue held
    inv->addthisitem("9mm");
    EXPECT_EQ(inv->get_quantity_of("9mm"), 10);
    inv->addthisitem("9mm");
    EXPECT_EQ(inv->get_quantity_of("9mm"), 20);
    EXPECT_EQ(inv->inven_stable.size(), 1u);
    EXPECT_EQ(inv->inven_stable[0], inv->finditem("9mm")); // the catalogue entry itself
}

TEST_F(Inventory, SecondRifleIsACopySharingWeaponData) {
    inv->addthisitem("AK");
    inv->addthisitem("AK");
    ASSERT_EQ(inv->inven_weapon.size(), 2u);
    EXPECT_EQ(inv->inven_weapon[0], inv->finditem("AK"));
    EXPECT_NE(inv->inven_weapon[1], inv->inven_weapon[0]);
    EXPECT_EQ(inv->inven_weapon[1]->universalid, inv->inven_weapon[0]->universalid);
    // Item and copy share one weapon_prop, so a round taken from the copy brings the catalogue's
    // 30 down to 29.
    inv->inven_weapon[1]->weapon_prop->ammo -= 1;
    EXPECT_EQ(inv->finditem("AK")->weapon_prop->ammo, 29);
    EXPECT_TRUE(inv->has_item("AK"));
}

TEST_F(Inventory, KindsThatGoNowhere) {
    for (const char* n : {"Bag", "none"}) inv->addthisitem(n);
    // An unknown name adds nothing and leaves a line in the world's log, checked below.
    inv->addthisitem("no such thing");
    EXPECT_TRUE(inv->inven_wearable.empty());
    EXPECT_TRUE(inv->inven_weapon.empty());
    EXPECT_TRUE(inv->inven_stable.empty());
    EXPECT_TRUE(w.log().contains("no item named \"no such thing\""));
}

TEST_F(Inventory, EquippedItemsAreNeverRemoved) {
    inv->addthisitem("Cap");
    inv->addthisitem("Cap");
    // Both caps answer to this one id, so the isequipped flag decides which of them may go.
    const int id = inv->finditem("Cap")->universalid;
    inv->inven_wearable[0]->isequipped = true;
    inv->removethisitem(id); // removes the unequipped copy in its place
    ASSERT_EQ(inv->inven_wearable.size(), 1u);
    EXPECT_TRUE(inv->inven_wearable[0]->isequipped);
    inv->removethisitem(id);
    EXPECT_EQ(inv->inven_wearable.size(), 1u);
    inv->inven_wearable[0]->isequipped = false;
    inv->removethisitem(id);
    EXPECT_TRUE(inv->inven_wearable.empty());
    inv->removethisitem(9999); // not carried: nothing happens
}

TEST(InventoryAutoEquip, EquipsIntoBareHandsOnly) {
    World w;
    World::Scope scope(w);
    {
        World::Building b(w);
        w.create("console").add<g_console>().auto_equip = true;
    }
    // Equipping goes through the character's identity, so the character is in a room.
    w.service<plat::Net>().set_offline(true);
    w.service<plat::Net>().join_or_create("asas");
    plat::SceneObject& c = w.create("character");
    p_equipment* eq;
    p_items* inv;
    {
        World::Building b(w);
        c.add<plat::NetIdentity>().id = 50;
        inv = &c.add<p_items>();
        fill_catalogue(*inv);
        eq = &c.add<p_equipment>();
    }
    // Bare hands are the none_hands record here. The Pistol replaces it, and the AK then finds the
    // slot taken and is only carried.
    eq->use_slot = inv->finditem("none_hands");
    inv->addthisitem("Pistol");
    EXPECT_EQ(eq->use_slot->name, "Pistol");
    inv->addthisitem("AK");
    EXPECT_EQ(eq->use_slot->name, "Pistol");
    EXPECT_EQ(inv->inven_weapon.size(), 2u);
}

TEST_F(Inventory, HolsteredModelShownOnPickupAndHiddenOnRemoval) {
    plat::SceneObject& holster = w.create("holster");
    holster.set_active(false);
    // Set on the catalogue record before the pickup; the first Pistol carried is that same record,
    // so it brings the holster along.
    inv->finditem("Pistol")->weapon_prop->passive_GO = &holster;
    inv->addthisitem("Pistol");
    EXPECT_TRUE(holster.active_self());
    inv->removethisitem(inv->finditem("Pistol")->universalid);
    EXPECT_FALSE(holster.active_self());
    EXPECT_TRUE(inv->inven_weapon.empty());
}
