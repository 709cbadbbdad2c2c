// The inventory screen on the built-in level, as a player uses it: open it, read the slots, equip,
// take off and drop from the slots' buttons; and the redraw rules the screen keeps.
#include "flow/g_console.h"
#include "flow/g_mang.h"
#include "hud/ui_inventory.h"
#include "hud/ui_itemslot.h"
#include "items/p_equipment.h"
#include "items/p_items.h"
#include "platform/audio/audio.h"
#include "platform/core/world.h"
#include "platform/input/input.h"
#include "platform/render/screen.h"
#include "platform/ui/widgets.h"
#include "tests/support/level_fixture.h"
#include "world/item_interactable.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using plat::SceneObject;
using plat::World;

namespace {
// Hands count as empty in two forms, a null use_slot or an item named none_hands, so the tests do
// not depend on which one a take-off leaves.
bool unarmed(const p_equipment& e) {
    return !e.use_slot || e.use_slot->name == "none_hands";
}

// The level in single-player, the character standing at a match point with nothing carried.
struct Level {
    World w{{7, "player"}};
    // Members initialise in declaration order, so the scope is entered on a finished world and
    // left before that world is destroyed. The pointers below own nothing.
    World::Scope scope{w};
    g_mang* gm = nullptr;
    p_items* inv = nullptr;
    p_equipment* eq = nullptr;
    ui_inventory* screen = nullptr;

    // The order matters: the level is loaded and stepped before the manager is looked up, the
    // spawn list is replaced before the game starts, and the components are read only once a
    // player exists.
    Level() {
        EXPECT_TRUE(fixture::load_built_in_level(w));
        frames(2);
        gm = g_mang::instance();
        // Replacing the whole list leaves a single spawn point, so every test starts from a known
        // place and the walk to the pistol works.
        gm->spawns = {w.find("Spawns/Match 1")};
        fixture::start_single_player(w, 10);
        EXPECT_TRUE(gm->player);
        inv = gm->player->get<p_items>();
        eq = gm->player->get<p_equipment>();
        screen = w.find("screens/ingame/inventory")->get<ui_inventory>();
    }
    void frames(int n) { fixture::frames(w, n); }
    // The slots a column shows now (slots thrown away by a redraw are already hidden).
    std::vector<ui_itemslot*> slots(const char* column) const {
        // The result keeps the order of the column's children, which the layouts test compares
        // index by index with the weapon list.
        std::vector<ui_itemslot*> out;
        for (SceneObject* c : w.find(std::string("screens/ingame/inventory/panel/") + column)->children())
            if (c->active_self() && !c->is_destroyed())
                if (auto* s = c->get<ui_itemslot>()) out.push_back(s);
        return out;
    }
    // Returns the first shown slot whose item has exactly this name, or null. Every slot's
    // represented is dereferenced, so even an unfilled slot must hold an item object.
    ui_itemslot* slot(const char* column, const std::string& name) const {
        for (ui_itemslot* s : slots(column))
            if (s->represented->name == name) return s;
        return nullptr;
    }
    // Searches direct children only, and the last one of that name wins. A missing button fails
    // the test and gives 0 instead of dereferencing null.
    static int press(ui_itemslot* s, const char* button) {
        SceneObject* b = nullptr;
        for (SceneObject* c : s->object().children())
            if (c->name == button) b = c;
        EXPECT_NE(b, nullptr) << button;
        return b ? b->get<plat::Button>()->press() : 0;
    }
    // Counts pickups lying in the level, leaving out those already destroyed. The level may hold
    // some of its own, so the pistol and rounds tests compare the count before and after a drop.
    int pickups_named(const std::string& name) const {
        int n = 0;
        for (const item_interactable* i : w.find_all<item_interactable>())
            if (i->name == name && !i->object().is_destroyed()) ++n;
        return n;
    }
};
} // namespace

// One pistol goes from the loot list into the inventory, into the hands, off, on again and back
// into the world. Each part starts from the state the previous one left, so the parts cannot be
// reordered.
TEST(InventoryScreen, APistolPickedUpIsEquippedTakenOffAndDroppedFromItsSlot) {
    Level l;
    ASSERT_NE(l.screen, nullptr);
    EXPECT_FALSE(l.screen->is_open());
    // Walk to the pistol lying ahead of the match point and take it and its rounds from the loot list.
    plat::InputDevice& touch = l.w.service<plat::Input>().touch();
    const plat::Vec3 home = l.gm->player->position();
    touch.set_axis("Vertical", 1);
    // Stops 1.5 units from home, or after 240 frames if the character is held up, so a blocked
    // path cannot hang the test. The axis must then go back to 0 or the walk would continue.
    for (int i = 0; i < 240 && (l.gm->player->position() - home).length() < 1.5f; ++i) l.frames(1);
    touch.set_axis("Vertical", 0);
    l.frames(2);
    for (const char* want : {"Pistol", "9mm"})
        for (SceneObject* row : l.w.find("loot/dialog")->children())
            if (row->active_in_hierarchy() && row->get<plat::Text>()->text == want) {
                row->get<plat::Button>()->press();
                // The list may change while these frames run, so the loop over its children is
                // left right after them instead of going on to the next row.
                l.frames(2);
                break;
            }
    ASSERT_EQ(l.inv->inven_weapon.size(), 1u);
    ASSERT_TRUE(l.inv->inven_weapon[0]->isequipped) << "a first weapon goes into empty hands";

    touch.tap_key(plat::key::i);
    l.frames(1);
    ASSERT_TRUE(l.screen->is_open());
    EXPECT_EQ(l.w.service<plat::Screen>().cursor_lock(), plat::CursorLock::None)
        << "the slots need the pointer";
    ui_itemslot* pistol = l.slot("weapons", "Pistol");
    ASSERT_NE(pistol, nullptr);
    // The slot's text carries only a quantity: a blank for the single pistol, and padding followed
    // by x10 for the rounds below.
    EXPECT_EQ(pistol->name->text, " ");
    EXPECT_TRUE(pistol->equipbutton->active_self());
    // This button tells the two states apart: it is active while the pistol is worn and inactive
    // after the take-off below.
    EXPECT_TRUE(pistol->un_equipbutton->active_self());
    EXPECT_TRUE(pistol->ammoicon->enabled()) << "a firearm shows the picture of its rounds";
    EXPECT_EQ(pistol->ammoicon->sprite, l.inv->finditem("9mm")->icon);
    ui_itemslot* rounds = l.slot("ammo", "9mm");
    ASSERT_NE(rounds, nullptr);
    EXPECT_EQ(rounds->name->text, "           x10");
    EXPECT_FALSE(rounds->ammoicon->enabled());

    // Take it off, then tap the slot to put it back on; each plays the equip sound once.
    plat::Audio& audio = l.w.service<plat::Audio>();
    // Picking the items up may already have sounded, so the take-off is measured against this
    // count rather than against 0.
    const int sounded = audio.count("pickup");
    EXPECT_EQ(Level::press(pistol, "unequip"), 1);
    EXPECT_TRUE(unarmed(*l.eq));
    EXPECT_EQ(audio.count("pickup"), sounded + 1);
    // The take-off redrew the column, so the old pointer names a discarded slot and the new one
    // has to be looked up.
    pistol = l.slot("weapons", "Pistol");
    ASSERT_NE(pistol, nullptr) << "the redraw shows it again";
    EXPECT_FALSE(pistol->un_equipbutton->active_self());
    // No frame has run since the press, so discarded slots may still be children of the column;
    // slots() passes over them because they are hidden.
    EXPECT_EQ(l.slots("weapons").size(), 1u) << "two redraws show what one shows";
    EXPECT_EQ(pistol->object().get<plat::Button>()->press(), 1);
    EXPECT_EQ(l.eq->use_slot->name, "Pistol");
    l.frames(2);

    // Dropping the equipped pistol takes it off first, then throws it into the world.
    const int lying = l.pickups_named("Pistol");
    pistol = l.slot("weapons", "Pistol");
    ASSERT_NE(pistol, nullptr);
    EXPECT_EQ(Level::press(pistol, "drop"), 1);
    l.frames(2);
    EXPECT_TRUE(l.inv->inven_weapon.empty());
    EXPECT_TRUE(unarmed(*l.eq));
    EXPECT_EQ(l.pickups_named("Pistol"), lying + 1);
    EXPECT_TRUE(l.slots("weapons").empty());
    EXPECT_EQ(l.slots("ammo").size(), 1u);
    // This is the total for the whole test, so it also shows that nothing before the throw made
    // this sound.
    EXPECT_EQ(audio.count("swing"), 1);

    touch.tap_key(plat::key::i);
    l.frames(1);
    EXPECT_FALSE(l.screen->is_open());
}

TEST(InventoryScreen, ATapOnRoundsDoesNothingButTheirDropButtonDropsThem) {
    Level l;
    // One call adds a stack of ten rounds, which the quantity check after the tap relies on.
    l.inv->addthisitem("9mm");
    l.screen->open();
    ui_itemslot* rounds = l.slot("ammo", "9mm");
    ASSERT_NE(rounds, nullptr);
    rounds->object().get<plat::Button>()->press();
    EXPECT_EQ(l.inv->get_quantity_of("9mm"), 10);
    EXPECT_EQ(l.w.service<plat::Audio>().count("pickup"), 0) << "nothing was equipped";
    const int lying = l.pickups_named("9mm");
    // One press throws the whole stack: ten rounds leave the inventory and exactly one new pickup
    // appears.
    EXPECT_EQ(Level::press(rounds, "drop"), 1);
    l.frames(2);
    EXPECT_TRUE(l.inv->inven_stable.empty());
    EXPECT_EQ(l.pickups_named("9mm"), lying + 1);
}

TEST(InventoryScreen, TheLayoutsShowTheirSlotsForWhatIsCarried) {
    struct Case {
        bool action_bar;
        std::vector<const char*> carried;
        // weapons counts the slots shown in that column, filled only those whose item has a name;
        // the difference is the number of empty slots.
        size_t weapons, filled, cloth, ammo;
    };
    // With the action bar on, the weapons column always shows three slots, so two weapons leave
    // one empty, and carried clothes and rounds get no slots. With it off, there is one slot for
    // each carried item.
    const Case cases[] = {
        {false, {}, 0, 0, 0, 0},
        {true, {}, 3, 0, 0, 0},
        {false, {"Knife", "Pistol", "Cap", "Jeans", "9mm"}, 2, 2, 2, 1},
        {true, {"Knife", "Pistol", "Cap", "9mm"}, 3, 2, 0, 0},
    };
    for (const Case& c : cases) {
        Level l;
        // The 3 slots expected with the action bar come from this capacity; a different cap would
        // make the table wrong.
        ASSERT_EQ(l.inv->cap, 3);
        g_console::instance()->action_bar = c.action_bar;
        // Both switches are set before anything is added or drawn, so a case runs under its own
        // settings from the first item.
        g_console::instance()->auto_equip = false;
        for (const char* n : c.carried) l.inv->addthisitem(n);
        l.screen->open();
        const std::vector<ui_itemslot*> weapons = l.slots("weapons");
        EXPECT_EQ(weapons.size(), c.weapons) << c.action_bar << " " << c.carried.size();
        size_t filled = 0;
        // An empty slot has an item with an empty name. Filled slots come first, so with two
        // weapons in three slots index 2 fails the name test and inven_weapon[2] is not read.
        for (size_t i = 0; i < weapons.size(); ++i)
            if (!weapons[i]->represented->name.empty()) {
                ++filled;
                EXPECT_EQ(weapons[i]->represented, l.inv->inven_weapon[i]) << "slots follow the list";
            }
        EXPECT_EQ(filled, c.filled);
        EXPECT_EQ(l.slots("cloth").size(), c.cloth);
        EXPECT_EQ(l.slots("ammo").size(), c.ammo);
    }
}

TEST(InventoryScreen, OnAnUpgradeScreenTakingOffDropsTheItem) {
    Level l;
    g_console::instance()->auto_equip = false;
    l.inv->addthisitem("Knife");
    l.screen->open();
    ui_itemslot* knife = l.slot("weapons", "Knife");
    ASSERT_NE(knife, nullptr);
    // The flag sits on the slot, not on the screen. With it set, en_equipthis takes the knife out
    // of the inventory and leaves it in the world as a pickup.
    knife->FOR_UPGRADE = true;
    knife->en_equipthis();
    l.frames(2);
    EXPECT_TRUE(l.inv->inven_weapon.empty());
    // Compared with 1 outright, which relies on no other knife lying in the level.
    EXPECT_EQ(l.pickups_named("Knife"), 1);
}

TEST(InventoryScreen, ASlotLeftOverFromAnEarlierDrawActsOnNothingElse) {
    Level l;
    g_console::instance()->auto_equip = false;
    l.inv->addthisitem("Knife");
    l.inv->addthisitem("Pistol");
    l.screen->open();
    ui_itemslot* knife = l.slot("weapons", "Knife");
    ui_itemslot* pistol = l.slot("weapons", "Pistol");
    // Both slots come from the same draw, taken before anything is equipped, which is what makes
    // the knife's slot out of date later.
    ASSERT_TRUE(knife && pistol);
    // No frame is stepped from here until both leftover actions are done, because slots discarded
    // by a redraw may be gone once a frame ends.
    pistol->equipthis();
    ASSERT_EQ(l.eq->use_slot->name, "Pistol");
    // The knife's slot was drawn before the pistol went on: its take-off must not bare the hands.
    knife->en_equipthis();
    EXPECT_EQ(l.eq->use_slot->name, "Pistol");
    EXPECT_TRUE(l.w.log().contains("Knife is not equipped"));
    // A slot whose item left the inventory since it was drawn neither equips nor drops it.
    l.inv->removethisitem(knife->represented->universalid);
    knife->equipthis();
    EXPECT_EQ(l.eq->use_slot->name, "Pistol");
    knife->dropthis();
    l.frames(2);
    EXPECT_EQ(l.pickups_named("Knife"), 0);
    EXPECT_TRUE(l.w.log().contains("Knife is no longer carried"));
}

TEST(InventoryScreen, WithoutACharacterTheScreenIsEmptyAndItsSlotsDoNothing) {
    Level l;
    l.inv->addthisitem("Knife");
    l.screen->open();
    ui_itemslot* knife = l.slot("weapons", "Knife");
    ASSERT_NE(knife, nullptr);
    // The destroyed character is removed at the end of a frame, hence the step before the slots
    // are used.
    l.w.destroy(l.gm->player.get());
    l.frames(1);
    // Pointers to members let the four actions share one loop; the test needs each of them to
    // return without a character to act on.
    for (void (ui_itemslot::*action)() : {&ui_itemslot::inspect_this, &ui_itemslot::equipthis,
                                          &ui_itemslot::en_equipthis, &ui_itemslot::dropthis})
        (knife->*action)();
    // Drawn by hand, since the column must empty itself even when there is no inventory left to
    // read.
    l.screen->draw();
    EXPECT_TRUE(l.slots("weapons").empty());
    EXPECT_EQ(l.pickups_named("Knife"), 0);
}

TEST(InventoryScreen, OfTwoCapsTheCarriedOneIsWornAndWhenBothAreDroppedNoneIs) {
    Level l;
    const int lying = l.pickups_named("Cap");
    l.inv->addthisitem("Cap");
    l.inv->addthisitem("Cap"); // a copy of the catalogue's record
    l.screen->open();
    ASSERT_EQ(l.slots("cloth").size(), 2u);
    EXPECT_EQ(Level::press(l.slots("cloth")[0], "drop"), 1);
    l.frames(2);
    ASSERT_EQ(l.slots("cloth").size(), 1u);
    ui_itemslot* cap = l.slots("cloth")[0];
    cap->object().get<plat::Button>()->press();
    EXPECT_EQ(l.eq->headslot, l.inv->inven_wearable[0]) << "the carried copy goes on";
    cap = l.slots("cloth")[0];
    EXPECT_TRUE(cap->un_equipbutton->active_self()) << "and shows as worn";
    EXPECT_EQ(Level::press(cap, "drop"), 1);
    l.frames(2);
    EXPECT_TRUE(l.inv->inven_wearable.empty());
    EXPECT_NE(l.eq->headslot->name, "Cap") << "nothing dropped is still worn";
    EXPECT_EQ(l.pickups_named("Cap"), lying + 2);
}
