// The upgrade lines: prices by level, what a level puts on the character or unlocks, and the slots
// that take unlocked weapons into the inventory and put them back.
#include "items/upgrade_item_slot.h"
#include "items/upgrade_mng.h"
#include "platform/anim/animator.h"
#include "shop_fixture.h"

#include <gtest/gtest.h>

using plat::SceneObject;

namespace {
// Builds an upgrade panel with five lines, each having a slot list, a price text and an
// affordability mark, over a character whose weapon capacity is 2. Upgrade buys a level and
// redraws its line; inspect_this on a slot then takes an unlocked weapon or puts it back. The
// helpers find a line's parts by the names given in SetUp.
struct Upgrades : ::testing::Test, ShopWorld {
    upgrade_mng* up = nullptr;
    SceneObject* panel = nullptr;
    void SetUp() override {
        // Longer lists than the shop's catalogue, so that the lines have levels to climb.
        p_items& mine = inv();
        mine.melleweapons.push_back(make_item("Bat", itemtype::weapon, 60, weapontype::melee));
        mine.melleweapons.push_back(make_item("Axe", itemtype::weapon, 70, weapontype::melee));
        mine.bags.push_back(make_item("Big Bag", itemtype::backpack, 900));
        // Runs after the additions, so that the new weapons and the bag are part of the
        // initialised catalogue.
        mine.initialise();
        mine.cap = 2;
        plat::World::Building b(w);
        panel = &w.create("upgrades");
        up = &panel->add<upgrade_mng>();
        up->rifle_cost = 700;
        up->can_buy = {0, 1, 0, 1};
        up->cannot_buy = {1, 0, 0, 1};
        // The four arrays run in parallel and must keep the same order. That order is not the id
        // order of Upgrade, where 4 is storage and 5 is rifle.
        const char* lines[] = {"armor", "melee", "weapon", "rifle", "storage"};
        plat::Ref<SceneObject>* parents[] = {&up->armor_parent, &up->melee_parent, &up->weapon_parent,
                                             &up->rifle_parent, &up->storage_parent};
        plat::Ref<plat::Text>* uis[] = {&up->armor_ui, &up->melle_ui, &up->weapon_ui, &up->rifle_ui,
                                        &up->storage_ui};
        plat::Ref<SceneObject>* checks[] = {&up->armor_check, &up->melee_check, &up->weapon_check,
                                            &up->rifle_check, &up->storage_check};
        for (int i = 0; i < 5; ++i) {
            SceneObject& line = w.create(lines[i], panel);
            *parents[i] = &w.create("slots", &line);
            *uis[i] = &w.create("price", &line).add<plat::Text>();
            *checks[i] = &w.create("mark", &line);
        }
        SceneObject& t = w.create_template_object("slot");
        upgrade_item_slot& s = t.add<upgrade_item_slot>();
        s.name = &w.create_template_object("name", &t).add<plat::Text>();
        s.icon = &w.create_template_object("icon", &t).add<plat::Image>();
        s.ammoicon = &w.create_template_object("ammo", &t).add<plat::Image>();
        s.equipbutton = &w.create_template_object("take", &t);
        s.un_equipbutton = &w.create_template_object("put back", &t);
        // Both buttons start hidden in the template, so a visible one in a test was switched on by
        // the slot itself.
        s.equipbutton->set_active(false);
        s.un_equipbutton->set_active(false);
        up->item_pref.obj = &t;
        // Declares the trigger that closing the panel sets, which the last test reads back.
        panel->add<plat::Animator>().parameters.push_back({"disable", plat::AnimParamType::Trigger});
    }
    SceneObject& line(const char* name) { return *panel->find_child(name); }
    std::string price(const char* name) { return line(name).find_child("price")->get<plat::Text>()->text; }
    bool mark(const char* name) { return line(name).find_child("mark")->active_self(); }
    std::vector<std::string> slots(const char* name) {
        return names<upgrade_item_slot>(*line(name).find_child("slots"));
    }
    // Gives null when the line does not show the item. Call it again after each action instead of
    // keeping the pointer, as slots can be redrawn.
    upgrade_item_slot* slot(const char* line_name, const std::string& item) {
        for (SceneObject* c : shown(*line(line_name).find_child("slots")))
            if (c->get<upgrade_item_slot>()->represented->name == item) return c->get<upgrade_item_slot>();
        return nullptr;
    }
    // Names in inventory order, which is the order of taking, so the first is the oldest.
    std::vector<std::string> carried() {
        std::vector<std::string> out;
        for (const item_ptr& i : inv().inven_weapon) out.push_back(i->name);
        return out;
    }
};
} // namespace

TEST_F(Upgrades, TheFirstArmourLevelCostsAHundredAndPutsTheFirstArmourOn) {
    gm->coins = 100;
    up->draw();
    EXPECT_EQ(price("armor"), "100$");
    // The mark needs more coins than the price, while the purchase below goes through with exactly
    // 100.
    EXPECT_FALSE(mark("armor")) << "affordable only with more coins than the price";
    up->Upgrade(1);
    EXPECT_EQ(gm->coins, 0);
    EXPECT_EQ(up->armor_unlock, 1);
    EXPECT_EQ(price("armor"), "200$");
    EXPECT_EQ(me->get<p_equipment>()->armor_slot->name, "Vest");
    EXPECT_EQ(slots("armor"), (std::vector<std::string>{"Vest"}));
    EXPECT_EQ(price("rifle"), "700$");
    const upgrade_item_slot* vest = slot("armor", "Vest");
    // Armour is put on by the upgrade itself, so its slot offers neither taking nor putting back.
    EXPECT_FALSE(vest->equipbutton->active_self());
    EXPECT_FALSE(vest->un_equipbutton->active_self());
}

TEST_F(Upgrades, PricesAndSlotsFollowTheLevels) {
    struct Case {
        int id;
        const char* line;
        int levels;
        const char* price;
        std::vector<std::string> slots;
    };
    // The rows share one character, so the second storage row continues from level 1 to level 2.
    // Weapon lines list everything unlocked so far, storage shows only the current bag, and the
    // rifle price stays at 700 on every level.
    const Case cases[] = {{2, "melee", 2, "150$", {"Knife", "Bat"}},
                          {3, "weapon", 1, "200$", {"Pistol"}},
                          {4, "storage", 1, "150$", {"Bag"}},
                          {4, "storage", 1, "250$", {"Big Bag"}},
                          {5, "rifle", 2, "700$", {"AK", "M4"}}};
    for (const Case& c : cases) {
        for (int i = 0; i < c.levels; ++i) {
            // Refilled before each level, so the balance never limits the climb and the mark must
            // be on at the end.
            gm->coins = 10000;
            up->Upgrade(c.id);
        }
        EXPECT_EQ(price(c.line), c.price) << c.line;
        EXPECT_TRUE(mark(c.line)) << c.line;
        EXPECT_EQ(slots(c.line), c.slots) << c.line;
    }
    // The capacity starts at 2, and the two storage levels raise it to 4.
    EXPECT_EQ(inv().cap, 4) << "each storage level adds one weapon slot";
    EXPECT_EQ(me->get<p_equipment>()->bag_slot->name, "Big Bag");
}

// Covers a short balance, unknown ids, an exhausted list and a missing character; in none of them
// may coins or levels change.
TEST_F(Upgrades, LevelsThatCannotBeBoughtChangeNothing) {
    struct Case {
        const char* what;
        int id;
        int coins;
    };
    // 99 is one coin short of the first armour level, and 0 and 6 lie just outside the valid ids 1
    // to 5.
    const Case cases[] = {{"too few coins", 1, 99}, {"no such line", 6, 10000}, {"no such line", 0, 10000}};
    for (const Case& c : cases) {
        gm->coins = c.coins;
        up->Upgrade(c.id);
        EXPECT_EQ(gm->coins, c.coins) << c.what;
    }
    // The rifle list holds two: a third level is refused and costs nothing.
    gm->coins = 10000;
    up->Upgrade(5);
    up->Upgrade(5);
    up->Upgrade(5);
    EXPECT_EQ(up->rifle_unlock, 2);
    EXPECT_EQ(gm->coins, 10000 - 2 * 700);
    // Without a character nothing is bought.
    gm->player = nullptr;
    up->Upgrade(2);
    EXPECT_EQ(up->melee_unlock, 0);
    EXPECT_EQ(gm->coins, 10000 - 2 * 700);
    // The buttons pass the id as text.
    gm->player = me;
    panel->send("Upgrade", {plat::Value(std::string("2"))});
    // Text with anything after the digits is refused as a whole. Were it read as 2, the level
    // checked next would be 2 and not 1.
    panel->send("Upgrade", {plat::Value(std::string("2x"))});
    EXPECT_EQ(up->melee_unlock, 1);
}

TEST_F(Upgrades, TakingAWeaponBeyondTheCapacityReplacesTheOldest) {
    gm->coins = 10000;
    // Three levels unlock Knife, Bat and Axe, the weapons tapped below.
    up->Upgrade(2);
    up->Upgrade(2);
    up->Upgrade(2);
    g_console::instance()->auto_equip = false; // the hands stay as the test puts them
    inv().addthisitem("Pistol");
    inv().addthisitem("AK");
    p_equipment& eq = *me->get<p_equipment>();
    // Pistol and AK already fill both places, so the oldest, the Pistol, leaves and the Knife goes
    // to the end.
    slot("melee", "Knife")->inspect_this();
    EXPECT_EQ(carried(), (std::vector<std::string>{"AK", "Knife"})) << "cap 2: the pistol made room";
    EXPECT_TRUE(slot("melee", "Knife")->un_equipbutton->active_self());
    // One more place lets the Bat in without pushing anything out.
    inv().cap = 3;
    slot("melee", "Bat")->inspect_this();
    EXPECT_EQ(carried(), (std::vector<std::string>{"AK", "Knife", "Bat"}));
    // Tapping a carried weapon puts it back.
    slot("melee", "Knife")->inspect_this();
    EXPECT_EQ(carried(), (std::vector<std::string>{"AK", "Bat"}));
    EXPECT_FALSE(slot("melee", "Knife")->un_equipbutton->active_self());
    // The weapon in the hands is never the one that makes room.
    inv().cap = 2;
    // AK and Bat fill both places and the AK is the oldest, but it is now in the hands, so the Bat
    // leaves instead.
    eq.equip_this(inv().inven_weapon[0]);
    slot("melee", "Axe")->inspect_this();
    EXPECT_EQ(carried(), (std::vector<std::string>{"AK", "Axe"}));
}

TEST_F(Upgrades, ABackpacksSlotPushesNoWeaponOut) {
    gm->coins = 10000;
    up->Upgrade(4);
    // The storage level has just raised the capacity to 3. Setting it back makes two weapons a
    // full inventory, the state in which a weapon slot would push one out.
    inv().cap = 2;
    inv().addthisitem("Pistol");
    inv().addthisitem("AK");
    slot("storage", "Bag")->inspect_this();
    EXPECT_EQ(carried(), (std::vector<std::string>{"Pistol", "AK"}));
}

TEST_F(Upgrades, OpeningEmptiesTheHandsAndClosingTellsThePanelsAnimation) {
    p_equipment& eq = *me->get<p_equipment>();
    inv().addthisitem("Pistol");
    eq.use_slot = inv().inven_weapon[0];
    // The hand slot and the flag on the record are set together by hand, and the opening has to
    // reset both.
    eq.use_slot->isequipped = true;
    reopen(*up);
    ASSERT_TRUE(eq.use_slot);
    EXPECT_EQ(eq.use_slot->name, "none_hands");
    EXPECT_FALSE(inv().inven_weapon[0]->isequipped);
    // The panel opens on the guns category, whose only item here is the one handgun.
    EXPECT_EQ(up->category, "guns");
    EXPECT_EQ(up->sellable.size(), 1u);
    panel->set_active(false);
    EXPECT_TRUE(panel->get<plat::Animator>()->get_trigger("disable"));
}
