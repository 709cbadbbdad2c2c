// The catalogue: every item kind numbered by its place after a stable sort by price.
#include "fixture.h"

#include <gtest/gtest.h>

using plat::World;

namespace {
// Fills a p_items with template data, runs initialise() and checks the order and numbers of
// allitems. An item's universalid is its index there, and since peers name items to each other by
// that number, equal data must give equal numbers. The later tests cover what a copied item keeps,
// resets or shares, and how a weapon swaps its magazine models. This helper reduces a list to
// names so that a wrong order is readable in the failure output.
std::vector<std::string> names(const item_list& l) {
    std::vector<std::string> n;
    for (const auto& i : l) n.push_back(i->name);
    return n;
}
} // namespace

// Ties are common, for example 9mm, Knife and 7.62mm at 50. An unstable sort could arrange them
// differently from one build to another, and the numbers would shift with them.
TEST(Catalogue, StableSortByPriceTiesKeepCategoryOrder) {
    World w;
    p_items& inv = w.create("c").add<p_items>();
    fill_catalogue(inv);
    inv.initialise();
    EXPECT_EQ(
        names(inv.allitems),
        (std::vector<std::string>{// price 0: placeholders, then "Money" from the ammunition list
                                  "none", "none_head", "none_hands", "none_top", "none_bottom", "none_feet",
                                  "none_armor", "none_bag", "Money",
                                  // 50: ammunition before melee
                                  "9mm", "Knife", "7.62mm",
                                  // 120: tops before bottoms; 150: shoes before head
                                  "Shirt", "Jeans", "Boots", "Cap", "Pistol", "Bag", "Vest", "AK", "M4"}));
    for (size_t i = 0; i < inv.allitems.size(); ++i)
        EXPECT_EQ(inv.allitems[i]->universalid, static_cast<int>(i));
    EXPECT_EQ(inv.finditem("none_hands")->universalid, 2);
}

TEST(Catalogue, InitialiseTwiceIsTheSameAndEmptiesTheInventoryList) {
    World w;
    p_items& inv = w.create("c").add<p_items>();
    fill_catalogue(inv);
    inv.initialise();
    const auto first = inv.allitems;
    // Something has to be in the inventory, or the check that it was emptied would prove nothing.
    inv.inventory.push_back(first[3]);
    inv.initialise();
    // The list must hold the same items in the same order, so a second run may neither append them
    // again nor renumber them.
    EXPECT_EQ(inv.allitems, first);
    EXPECT_TRUE(inv.inventory.empty());
}

TEST(Catalogue, SameTemplateDataGivesSameNumbersOnEveryPeer) {
    World a, b;
    p_items& ia = a.create("c").add<p_items>();
    p_items& ib = b.create("c").add<p_items>();
    fill_catalogue(ia);
    fill_catalogue(ib);
    ia.initialise();
    ib.initialise();
    // Fatal on a mismatch, because the loop below indexes both lists by the first one's size.
    ASSERT_EQ(ia.allitems.size(), ib.allitems.size());
    for (size_t i = 0; i < ia.allitems.size(); ++i) EXPECT_EQ(ia.allitems[i]->name, ib.allitems[i]->name);
}

TEST(Catalogue, CopyKeepsKindAndNumberAndSharesWeaponData) {
    auto rifle = make_item("AK", itemtype::weapon, 100, weapontype::rifle);
    rifle->universalid = 19;
    rifle->isequipped = true;
    rifle->weapon_prop->ammo = 30;
    auto copy = item::it(*rifle);
    EXPECT_NE(copy, rifle);
    EXPECT_EQ(copy->universalid, 19);
    EXPECT_EQ(copy->value, 0);
    EXPECT_EQ(copy->rarity, 0);
    EXPECT_FALSE(copy->purchasable);
    EXPECT_FALSE(copy->isequipped);
    // The weapon data is shared, not cloned: 30 rounds less one shot reads 29 through the original
    // as well.
    copy->weapon_prop->ammo -= 1; // a shot with the copy
    EXPECT_EQ(rifle->weapon_prop->ammo, 29);
}

TEST(Catalogue, MagazineWithoutModelChangesNothing) {
    World w;
    weapon_properties wp;
    plat::SceneObject& spare = w.create("spare");
    spare.set_active(false);
    wp.stock_mag = &spare;
    // mag is still null here, so the call must leave stock_mag untouched.
    wp.activate_mag(true);
    EXPECT_FALSE(spare.active_self());
    plat::SceneObject& mag = w.create("mag");
    wp.mag = &mag;
    // Once mag is set, false hides it and shows stock_mag in its place.
    wp.activate_mag(false);
    EXPECT_FALSE(mag.active_self());
    EXPECT_TRUE(spare.active_self());
}
