// The loadout panel: one slot per stash entry (one per unit of a stack) in the container of its kind,
// and a tap that moves the entry between the stash and the items taken into the next game.
#include "items/choosing_item_slot.h"
#include "shop_fixture.h"

#include <gtest/gtest.h>

using plat::SceneObject;

namespace {
// Drives item_chooser from the stored stash to the next game. store() saves entries, getitems()
// reads them back and builds the slots, choosethis() moves a record between options and taking,
// and getextraitems() hands what was taken to the character. ShopWorld supplies the world, the
// stash and the character, and SetUp adds three containers and a slot template. store() has to
// come before getitems(), which without a stored stash empties options and builds no slots.
struct Loadout : ::testing::Test, ShopWorld {
    SceneObject *cloth = nullptr, *weapons = nullptr, *stable = nullptr;
    void SetUp() override {
        cloth = &w.create("cloth");
        weapons = &w.create("weapons");
        stable = &w.create("stable");
        stash->Cloth_slot_parent = cloth;
        stash->Weapon_slot_parent = weapons;
        stash->Stable_slot_parent = stable;
        SceneObject& t = w.create_template_object("slot");
        choosing_item_slot& s = t.add<choosing_item_slot>();
        s.name = &w.create_template_object("name", &t).add<plat::Text>();
        s.chosen = &w.create_template_object("chosen", &t);
        // Hidden in the template, so a slot shows its mark only once it has been tapped.
        s.chosen->set_active(false);
        stash->slot_template.obj = &t;
    }
    void store(std::initializer_list<std::pair<const char*, int>> entries) {
        stash->options.clear();
        for (const auto& [name, quantity] : entries) {
            // The record comes from the character's own p_items, so each name must exist there. A
            // name given twice stores the same record twice, with the last quantity for both.
            item_ptr i = inv().finditem(name);
            i->quantity = quantity;
            stash->options.push_back(i);
        }
        stash->save();
    }
    std::vector<std::string> in_stash() const {
        std::vector<std::string> out;
        for (const item_ptr& i : stash->options) out.push_back(i->name);
        return out;
    }
};
} // namespace

TEST_F(Loadout, EachKindHasItsContainerAndAStackOneSlotPerUnit) {
    // The quantity gives the number of slots: 9mm with 3 gets three, 7.62mm with 0 gets none, yet
    // both remain single entries in the stash.
    store({{"AK", 1}, {"Shirt", 1}, {"9mm", 3}, {"Vest", 1}, {"7.62mm", 0}});
    stash->getitems();
    EXPECT_EQ(names<choosing_item_slot>(*weapons), (std::vector<std::string>{"AK"}));
    EXPECT_EQ(names<choosing_item_slot>(*cloth), (std::vector<std::string>{"Shirt"}));
    EXPECT_EQ(names<choosing_item_slot>(*stable), (std::vector<std::string>{"9mm", "9mm", "9mm"}));
    EXPECT_EQ(in_stash(), (std::vector<std::string>{"AK", "Shirt", "9mm", "Vest", "7.62mm"}))
        << "the armour has no slot but stays in the stash";
    // Opened again, the panel is built anew, not added to.
    stash->getitems();
    EXPECT_EQ(shown(*stable).size(), 3u);
}

TEST_F(Loadout, TappingASlotTakesItAndTappingAgainPutsItBackAtTheEnd) {
    store({{"AK", 1}, {"Shirt", 1}, {"9mm", 2}});
    stash->getitems();
    choosing_item_slot& ak = *shown(*weapons)[0]->get<choosing_item_slot>();
    ak.choosethis();
    EXPECT_TRUE(ak.ischosen);
    EXPECT_TRUE(ak.chosen->active_self());
    EXPECT_EQ(in_stash(), (std::vector<std::string>{"Shirt", "9mm"}));
    ASSERT_EQ(stash->taking.size(), 1u);
    ak.choosethis();
    EXPECT_FALSE(ak.chosen->active_self());
    EXPECT_EQ(in_stash(), (std::vector<std::string>{"Shirt", "9mm", "AK"}));
    EXPECT_TRUE(stash->taking.empty());

    // Two units of one stack: the record is taken twice and brings ten rounds a unit.
    for (SceneObject* unit : shown(*stable)) unit->get<choosing_item_slot>()->choosethis();
    EXPECT_EQ(stash->taking.size(), 2u);
    EXPECT_EQ(in_stash(), (std::vector<std::string>{"Shirt", "AK"}));
    EXPECT_EQ(prefs().get_int("l"), 3) << "choosing changes the store only at the next save";
    inv().getextraitems();
    EXPECT_EQ(inv().get_quantity_of("9mm"), 20);
    EXPECT_TRUE(stash->taking.empty());
    EXPECT_EQ(prefs().get_int("l"), 2) << "what went into the game has left the store";
}

TEST_F(Loadout, WithoutAStoredStashTheOldSlotsStay) {
    store({{"AK", 1}});
    stash->getitems();
    prefs().delete_all();
    stash->getitems();
    // With nothing stored the list is emptied, but the slots built by the earlier call are left
    // standing.
    EXPECT_TRUE(stash->options.empty());
    EXPECT_EQ(names<choosing_item_slot>(*weapons), (std::vector<std::string>{"AK"}));
}

TEST_F(Loadout, AStoredStackTooLargeToShowIsShownInPart) {
    store({{"9mm", 1000000}});
    stash->getitems();
    // One slot per unit stops at 100, so a huge stored count cannot flood the panel with objects.
    EXPECT_EQ(shown(*stable).size(), 100u);
    EXPECT_EQ(stash->options.front()->quantity, 1000000) << "the stash itself keeps its count";
}

TEST_F(Loadout, ASaleTakesOneEntryOutOfTheStoredStash) {
    store({{"AK", 1}, {"Shirt", 1}, {"AK", 1}});
    stash->getitems();
    stash->justremovethis(stash->options[0]);
    // Only the first AK goes; a removal of every entry with that name would leave Shirt alone.
    EXPECT_EQ(in_stash(), (std::vector<std::string>{"Shirt", "AK"}));
    // "l" holds the number of stored entries. It drops from 3 to 2 without a call to save() here,
    // so justremovethis() writes the store itself.
    EXPECT_EQ(prefs().get_int("l"), 2);
}
