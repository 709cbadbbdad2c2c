// The shops of the built-in level, played with the mouse in single-player: weapons and ammunition
// bought with the starting coins, and a weapon bought for the next life handed over at the respawn.
#include "flow/g_currentgame.h"
#include "flow/g_mang.h"
#include "flow/ui_state.h"
#include "items/buying_item_slot.h"
#include "items/p_equipment.h"
#include "items/p_items.h"
#include "items/shop_mng.h"
#include "platform/core/world.h"
#include "platform/prefs/prefs.h"
#include "platform/ui/layout.h"
#include "platform/ui/widgets.h"
#include "tests/support/level_fixture.h"

#include <gtest/gtest.h>

using plat::SceneObject;
using plat::World;

namespace {
struct ShopLevel : ::testing::Test {
    fixture::LevelPlayer player{2};
    World& w = player.world();
    g_mang* gm = nullptr;
    void SetUp() override {
        ASSERT_TRUE(player.loaded);
        fixture::start_single_player(w, 30);
        gm = g_mang::instance();
        ASSERT_TRUE(gm && gm->player);
        ASSERT_EQ(gm->coins, 4000);
    }
    void frames(int n) { fixture::frames(w, n); }
    // A mouse click on the middle of a UI object.
    void click(const SceneObject& o) {
        const plat::Vec3 p = plat::ui_screen_point(o);
        ASSERT_EQ(plat::ui_tap({p.x, p.y}), 1) << o.name;
        frames(1);
    }
    void click(const char* path) {
        SceneObject* o = w.find(path);
        ASSERT_NE(o, nullptr) << path;
        click(*o);
    }
    // The shown slot offering `name` in a container, or null.
    SceneObject* offer(const char* container, const std::string& name) {
        for (SceneObject* c : w.find(container)->children()) {
            const buying_item_slot* s = c->get<buying_item_slot>();
            if (!c->is_destroyed() && s && s->represented && s->represented->name == name) return c;
        }
        return nullptr;
    }
    p_items& inv() { return *gm->player->get<p_items>(); }
};
} // namespace

TEST_F(ShopLevel, WeaponAndAmmunitionBoughtWithTheCoinsReachTheHand) {
    click("screens/ingame/shop");
    EXPECT_EQ(gm->ui->state, uistate::shop);
    frames(1);
    SceneObject* pistol = offer("screens/shop/store/guns", "Pistol");
    ASSERT_NE(pistol, nullptr);
    EXPECT_EQ(pistol->find_child("price")->get<plat::Text>()->text, "500 $");
    click(*pistol->find_child("buy"));
    // 4000 less the 500 shown on the slot.
    EXPECT_EQ(gm->coins, 3500);
    ASSERT_TRUE(inv().has_item("Pistol"));
    const p_equipment* eq = gm->player->get<p_equipment>();
    ASSERT_TRUE(eq->use_slot);
    EXPECT_EQ(eq->use_slot->name, "Pistol");

    click("screens/shop/store/ammo for hand");
    // The button sells for the weapon held, so the Pistol has to be in the hand first. Ten rounds
    // of 9mm cost 30 here: 3500 - 30 = 3470.
    EXPECT_EQ(gm->coins, 3470);
    EXPECT_EQ(inv().get_quantity_of("9mm"), 10);
    // Ammunition from its own list goes on the same stack.
    click(*offer("screens/shop/store/ammo", "9mm")->find_child("buy"));
    // The same ten rounds cost 40 from the list: 3470 - 40 = 3430.
    EXPECT_EQ(gm->coins, 3430);
    EXPECT_EQ(inv().get_quantity_of("9mm"), 20);
}

TEST_F(ShopLevel, TheWeaponInTheHandsKeepsItsPlaceUntilTheUpgradeTabOpens) {
    // Added directly and not bought, so the coins are still 4000 and the first ammunition purchase
    // leaves 3970.
    inv().addthisitem("Pistol");
    p_equipment& eq = *gm->player->get<p_equipment>();
    eq.equip_this(inv().inven_weapon.front());
    frames(1);
    click("screens/ingame/shop");
    ASSERT_EQ(eq.use_slot->name, "Pistol");
    click("screens/shop/store/ammo for hand");
    EXPECT_EQ(gm->coins, 3970);
    EXPECT_EQ(inv().get_quantity_of("9mm"), 10);

    click("screens/shop/upgrades tab");
    // Opening the upgrade tab empties the hands; going back to the store tab below puts the Pistol
    // in them again.
    EXPECT_TRUE(eq.is_unarmed());
    EXPECT_EQ(w.find("screens/shop/upgrades/armor/price")->get<plat::Text>()->text, "100$");
    // The tab covers the store: a tap where its ammunition button lies buys nothing.
    click("screens/shop/store/ammo for hand");
    // click() still counts one tap, taken by what covers the button, so the unchanged coins are
    // the proof that nothing was bought.
    EXPECT_EQ(gm->coins, 3970);

    click("screens/shop/store tab");
    EXPECT_EQ(eq.use_slot->name, "Pistol");
    click("screens/shop/store/ammo for hand");
    EXPECT_EQ(inv().get_quantity_of("9mm"), 20);
}

TEST_F(ShopLevel, TheRestsUpgradeButtonOpensTheUpgradeLines) {
    w.find("screens/ingame/upgrade")->set_active(true); // as the rest between waves shows it
    click("screens/ingame/upgrade");
    EXPECT_EQ(gm->ui->state, uistate::shop);
    const plat::Text* price = w.find("screens/shop/upgrades/armor/price")->get<plat::Text>();
    EXPECT_EQ(price->text, "100$");
    click("screens/shop/upgrades/melee/buy");
    EXPECT_EQ(gm->coins, 4000 - 50);
    // The first melee step cost 50, and the line now asks 100 for the next one.
    EXPECT_EQ(w.find("screens/shop/upgrades/melee/price")->get<plat::Text>()->text, "100$");
    frames(1);
    // The unlocked knife is taken by tapping its slot.
    SceneObject* slots = w.find("screens/shop/upgrades/melee/slots");
    // Ends as the last slot that is not destroyed, or null if there is none.
    SceneObject* knife = nullptr;
    for (SceneObject* c : slots->children())
        if (!c->is_destroyed()) knife = c;
    ASSERT_NE(knife, nullptr);
    click(*knife);
    EXPECT_TRUE(inv().has_item("Knife"));
}

TEST_F(ShopLevel, AWeaponForTheNextLifeArrivesAtTheRespawn) {
    // "Shop" with a capital is a different screen from the "shop" of the tests above; what is
    // bought here waits for the next life.
    gm->ui->changestateto("Shop");
    frames(1);
    SceneObject* revolver = offer("screens/Shop/weapon shop/weapons", "Revolver");
    ASSERT_NE(revolver, nullptr);
    click(*revolver->find_child("buy"));
    EXPECT_EQ(gm->coins, 3100);
    EXPECT_FALSE(inv().has_item("Revolver"));
    // The offer disappears once bought, so the same weapon cannot be paid for twice.
    EXPECT_EQ(offer("screens/Shop/weapon shop/weapons", "Revolver"), nullptr);
    std::vector<int>& cache = g_currentgame::ins->item_cache;
    ASSERT_EQ(cache.size(), 1u);
    // The cache holds positions in allitems, not item records, so an entry is used as an index to
    // get the name.
    EXPECT_EQ(inv().allitems[static_cast<size_t>(cache[0])]->name, "Revolver");
    bool noticed = false;
    // The notice is looked for as a text on the first child of one of the screen's direct
    // children.
    for (SceneObject* c : w.find("screens/Shop/weapon shop")->children())
        if (!c->children().empty())
            if (const auto* t = c->children().front()->get<plat::Text>()) noticed |= t->text == "- 900";
    EXPECT_TRUE(noticed);

    // The respawn hands over the cached weapon and empties the cache, so a later respawn does not
    // deliver it again.
    gm->respawn_player();
    frames(2);
    EXPECT_TRUE(inv().has_item("Revolver"));
    EXPECT_TRUE(g_currentgame::ins->item_cache.empty());
}

TEST_F(ShopLevel, AStashItemListedForSellingIsSoldByItsSellButton) {
    plat::Prefs& prefs = w.service<plat::Prefs>();
    prefs.set_int("l", 1);
    prefs.set_int("item0", inv().finditem("Cap")->universalid);
    prefs.set_int("quan0", 0);
    click("screens/ingame/shop");
    click("screens/shop/store/sell");
    // The listing goes where the shop puts it; its Sell buttons must find that shop.
    SceneObject* listing = w.find("screens/shop/store")->get<shop_mng>()->slot_parent.get();
    ASSERT_NE(listing, nullptr);
    auto cap = [listing]() -> SceneObject* {
        for (SceneObject* c : listing->children())
            if (const auto* s = c->get<buying_item_slot>(); !c->is_destroyed() && s && s->represented)
                if (s->represented->name == "Cap") return c;
        return nullptr;
    };
    ASSERT_NE(cap(), nullptr);
    click(*cap()->find_child("sell"));
    EXPECT_EQ(gm->coins, 4000 + 100);
    EXPECT_EQ(prefs.get_int("l"), 0);
    EXPECT_EQ(cap(), nullptr);
}
