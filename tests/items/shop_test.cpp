// The category shop and the weapon shop: what is offered, what each purchase costs and where it goes,
// and the purchases that must not happen.
#include "items/shop_mng.h"
#include "items/shop_mngv2.h"
#include "shop_fixture.h"

#include <gtest/gtest.h>

#include <algorithm>

using plat::SceneObject;

namespace {
// Wires one category shop to the stash and character that ShopWorld supplies, with an offer list,
// a price text and two sounds, ok and no, which heard counts to tell a paid purchase from a
// refused one. The random pool tier_distr is already filled when a test body starts, so a test
// that needs its own pool clears it and calls reopen.
struct Shop : ::testing::Test, ShopWorld {
    shop_mng* shop = nullptr;
    SceneObject* offers = nullptr;
    void SetUp() override {
        plat::World::Building b(w);
        SceneObject& panel = w.create("shop");
        shop = &panel.add<shop_mng>();
        shop->global_inventory = stash;
        shop->item_pref = buy_slot_template();
        shop->base_price = 100;
        shop->base_price_text = &w.create("price", &panel).add<plat::Text>();
        shop->success_sound = {"ok"};
        shop->fail_sound = {"no"};
        shop->audio_player = &panel.add<plat::AudioSource>();
        offers = &w.create("offers", &panel);
        shop->slot_parent = offers;
    }
    [[nodiscard]] int heard(const char* sound) { return w.service<plat::Audio>().count(sound); }
    // The result of finditem is used unchecked, so the name must exist in the character's
    // catalogue.
    int uid(const char* name) { return inv().finditem(name)->universalid; }
    // Assigns the hand slot directly instead of equipping, so the item is held without being added
    // to the inventory.
    void hold(const char* name) { me->get<p_equipment>()->use_slot = inv().finditem(name); }
};
} // namespace

// Covers two separate lists: the weapon offers drawn on opening, sorted by price, and the sellable
// list that loaditems fills for one category.
TEST_F(Shop, OpeningListsTheWeaponsByPriceAndAddsTheirWeightsEveryTime) {
    // A weapon's rarity is the number of entries it gets in the pool, so four weapons of rarity 3
    // give 12 entries.
    EXPECT_EQ(shop->tier_distr.size(), 4u * 3) << "four weapons of rarity 3";
    shop->sperate_cat = true;
    shop->weapon_parent = offers;
    // With the separate weapon list switched on, its parent must be set before this opening,
    // because the opening is what draws the names checked next.
    reopen(*shop);
    EXPECT_EQ(names<buying_item_slot>(*offers), (std::vector<std::string>{"Knife", "Pistol", "AK", "M4"}));
    // An opening appends to the pool without clearing it: 12 entries from the first opening and 12
    // from this one make 24.
    EXPECT_EQ(shop->tier_distr.size(), 8u * 3);

    struct Case {
        const char* rt;
        std::vector<std::string> offers;
    };
    // The last two rows both have an empty list but mean different things. Guns really expects no
    // offers, while for all the list is ignored and only the count is checked.
    const Case cases[] = {{"melee", {"Knife"}},
                          {"ammo", {"9mm", "7.62mm"}},
                          {"cloth", {"Shirt", "Jeans"}},
                          {"armor", {"Vest"}},
                          {"Guns", {}},
                          {"all", {}}};
    for (const Case& c : cases) {
        // The same shop is reused for each row, so the exact comparison also shows that loading a
        // category replaces the previous one instead of adding to it.
        shop->loaditems(c.rt);
        std::vector<std::string> got;
        for (const item_ptr& i : shop->sellable) got.push_back(i->name);
        if (std::string(c.rt) == "all")
            EXPECT_EQ(got.size(), 12u) << "every purchasable item";
        else
            EXPECT_EQ(got, c.offers) << c.rt;
    }
}

// Rounds are sold ten at a time for 30 coins, and the held weapon's ammoname decides which kind is
// bought.
TEST_F(Shop, TenRoundsForTheWeaponInTheHandsCostThirty) {
    struct Case {
        int coins;
        const char* held;
        int coins_after;
        int rounds;
        const char* sound;
    };
    // 30 coins are just enough and leave 0, 29 are one short and stay untouched, and bare hands
    // buy nothing however much there is to spend.
    const Case cases[] = {
        {30, "AK", 0, 10, "ok"}, {29, "AK", 29, 0, "no"}, {100, "none_hands", 100, 0, nullptr}};
    for (const Case& c : cases) {
        // Sounds and carried rounds would otherwise add up over the rows, and the second row would
        // still find the ten rounds of the first.
        w.service<plat::Audio>().clear();
        inv().inven_stable.clear();
        gm->coins = c.coins;
        // Names the ammunition on the rifle's own record, since the purchase needs to know what
        // the held weapon fires.
        inv().rifles[0]->weapon_prop->ammoname = "7.62mm";
        hold(c.held);
        shop->buy_ammo_for_current_weapon();
        EXPECT_EQ(gm->coins, c.coins_after) << c.coins << " " << c.held;
        EXPECT_EQ(inv().get_quantity_of("7.62mm"), c.rounds) << c.held;
        if (c.sound)
            EXPECT_EQ(heard(c.sound), 1) << c.held;
        else
            EXPECT_EQ(heard("ok") + heard("no"), 0) << "no sound with bare hands";
    }
}

// Follows the pool and the price through three purchases. The draw is random, so the expected
// sizes depend on which weapon came first.
TEST_F(Shop, TheRandomWeaponDoublesInPriceAndLeavesThePoolUntilTheNextOpening) {
    // The pool is built from this character template and not from the living character's
    // inventory, so the catalogue is replaced here.
    plat::SceneObject* tpl = w.find_template("PlayerV");
    p_items& cat = *tpl->get<p_items>();
    cat.melleweapons.clear();
    cat.handguns = {make_item("Pistol", itemtype::weapon, 300, weapontype::handgun)};
    cat.rifles = {make_item("AK", itemtype::weapon, 1200, weapontype::rifle)};
    // Rarities 3 and 1 give three Pistol entries and one AK entry, which makes the two outcomes of
    // the draw distinguishable by pool size.
    cat.handguns[0]->rarity = 3;
    cat.rifles[0]->rarity = 1;
    // Drops the entries from the first opening. Without this the reopened pool would hold them as
    // well as the four new ones.
    shop->tier_distr.clear();
    reopen(*shop);
    ASSERT_EQ(shop->tier_distr.size(), 4u);
    EXPECT_EQ(std::count(shop->tier_distr.begin(), shop->tier_distr.end(), cat.handguns[0]), 3);

    // 300 coins pay for exactly two purchases: 100 leaves 200, the price doubles to 200, and the
    // second purchase leaves 0.
    gm->coins = 300;
    shop->buy_tierone_weapon();
    EXPECT_EQ(gm->coins, 200);
    EXPECT_EQ(shop->base_price, 200);
    EXPECT_EQ(shop->base_price_text->text, "200");
    ASSERT_EQ(inv().inven_weapon.size(), 1u);
    const std::string first = inv().inven_weapon[0]->name;
    // All entries of the sold weapon go, not just the one drawn: selling the Pistol leaves 1
    // entry, selling the AK leaves 3.
    ASSERT_EQ(shop->tier_distr.size(), first == "Pistol" ? 1u : 3u);
    EXPECT_NE(shop->tier_distr[0]->name, first) << "the sold weapon is not offered again";

    // Reopening adds the full four entries again, so the sold weapon returns and the pool holds 5
    // or 7. The doubled price is not reset, as the next purchase costs 200.
    reopen(*shop);
    EXPECT_EQ(shop->tier_distr.size(), (first == "Pistol" ? 1u : 3u) + 4u);

    shop->buy_tierone_weapon();
    EXPECT_EQ(gm->coins, 0);
    // The second draw may pick the same weapon as the first; either way the character ends up with
    // two entries.
    EXPECT_EQ(inv().inven_weapon.size(), 2u);
    // With 0 coins this one is refused, and it accounts for the only fail sound of the test.
    shop->buy_tierone_weapon();
    EXPECT_EQ(gm->coins, 0);
    EXPECT_EQ(heard("no"), 1);
}

// The two refusals are separated by a reopening, which refills the pool so that the missing
// character is the sole reason for the second one.
TEST_F(Shop, AnEmptyPoolOrNoCharacterSellsNoRandomWeapon) {
    gm->coins = 1000;
    shop->tier_distr.clear();
    shop->buy_tierone_weapon();
    EXPECT_EQ(gm->coins, 1000);
    reopen(*shop);
    gm->player = nullptr;
    shop->buy_tierone_weapon();
    EXPECT_EQ(gm->coins, 1000);
    // The price doubles only with a completed sale, so after two refusals it is still the starting
    // 100.
    EXPECT_EQ(shop->base_price, 100);
}

TEST_F(Shop, PurchasesIntoTheStashAreStoredAndPaidFor) {
    gm->coins = 50 + 120; // exactly the two prices
    shop->buythis(uid("Knife"));
    shop->buythis(uid("Shirt"));
    EXPECT_EQ(gm->coins, 0);
    EXPECT_EQ(heard("ok"), 2);
    gm->coins = 1000;
    stash->getitems();
    std::vector<std::string> kept;
    for (const item_ptr& i : stash->options) kept.push_back(i->name);
    EXPECT_EQ(kept, (std::vector<std::string>{"Knife", "Shirt"}));
    EXPECT_EQ(prefs().get_int("l"), 2);
    // Ammunition bought twice is one entry of two units, not two entries counted twice.
    shop->buythis(uid("9mm"));
    shop->buythis(uid("9mm"));
    stash->getitems();
    ASSERT_EQ(stash->options.size(), 3u);
    EXPECT_EQ(stash->options[2]->name, "9mm");
    EXPECT_EQ(stash->options[2]->quantity, 2);
}

// Each row breaks one condition of a purchase and expects coins, stash and inventory to stay as
// they were.
TEST_F(Shop, PurchasesThatCannotBeMadeTakeNoCoins) {
    struct Case {
        const char* what;
        int coins;
        int uid;
        bool direct;
        bool character;
    };
    const int ak = uid("AK"); // 1200
    // 1199 is one coin below the AK's price. The other rows have coins to spare, so the balance
    // cannot be what stops them.
    const Case cases[] = {{"too few coins", 1199, ak, false, true},
                          {"a number below the catalogue", 5000, -1, false, true},
                          {"a number past the catalogue", 5000, 999, false, true},
                          {"into the inventory of a character that is gone", 5000, ak, true, false}};
    for (const Case& c : cases) {
        gm->coins = c.coins;
        // Both switches are set for every row, because shop and character carry over from one row
        // to the next.
        shop->direct_inevtory = c.direct;
        gm->player = c.character ? me : nullptr;
        shop->buythis(c.uid);
        EXPECT_EQ(gm->coins, c.coins) << c.what;
        EXPECT_TRUE(stash->options.empty()) << c.what;
        EXPECT_TRUE(inv().inven_weapon.empty()) << c.what;
    }
    // Counted over all four rows: a single fail sound means that not every refusal is audible.
    EXPECT_EQ(heard("no"), 1);
    EXPECT_EQ(heard("ok"), 0);
}

// A direct purchase bypasses the stash: 2000 less 1200 leaves 800, and the stored length stays 0.
TEST_F(Shop, ADirectPurchaseGoesIntoTheHandsAndTheStashStaysAsStored) {
    shop->direct_inevtory = true;
    gm->coins = 2000;
    // The hands start empty, so finding the AK in them afterwards is the work of the purchase.
    hold("none_hands");
    shop->buythis(uid("AK"));
    EXPECT_EQ(gm->coins, 800);
    EXPECT_TRUE(inv().has_item("AK"));
    EXPECT_EQ(me->get<p_equipment>()->use_slot->name, "AK");
    EXPECT_EQ(prefs().get_int("l"), 0);
}

TEST_F(Shop, SellingPaysTheFullPriceOnceForWhatIsInTheStash) {
    // Filled and saved by hand, so memory and preferences agree before the sale and the stored
    // length can be seen to drop from 2 to 1.
    stash->options = {inv().finditem("Shirt"), inv().finditem("Knife")};
    stash->save();
    gm->coins = 0;
    shop->show_seling_items();
    const auto slots = shown(*offers);
    ASSERT_EQ(slots.size(), 2u);
    EXPECT_TRUE(slots[0]->get<buying_item_slot>()->is_selling);
    // The record is kept apart from its slot, because the sale redraws the list and the slot must
    // not be used after that.
    const item_ptr shirt = slots[0]->get<buying_item_slot>()->represented;
    slots[0]->get<buying_item_slot>()->sellthis();
    EXPECT_EQ(gm->coins, 120);
    EXPECT_EQ(prefs().get_int("l"), 1);
    EXPECT_EQ(names<buying_item_slot>(*offers), (std::vector<std::string>{"Knife"}));
    // A record that has left the stash sells for nothing.
    EXPECT_FALSE(shop->sell_item(shirt));
    EXPECT_EQ(gm->coins, 120);
    EXPECT_EQ(prefs().get_int("l"), 1);
}

// Instantiates one slot from the shop's template and gives it an item that is in no catalogue, so
// only the balance can influence the result.
TEST_F(Shop, ASlotShowsThePriceColouredByTheBalance) {
    auto item = make_item("Crate", itemtype::equipment, 250);
    SceneObject* slot = w.instantiate(*shop->item_pref.get(), plat::Vec3{}, plat::Quat::identity());
    buying_item_slot& s = *slot->get<buying_item_slot>();
    s.represented = item;
    // A balance equal to the price is enough: 250 shows the canbuy colour, 249 the other.
    for (int coins : {250, 249}) {
        gm->coins = coins;
        // The slot compares price and balance while frames run, so a changed balance shows only
        // after one.
        frames(1);
        EXPECT_EQ(s.price->text, "250 $");
        EXPECT_EQ(s.price->color, coins >= 250 ? s.canbuy : s.cannotbuy) << coins;
        EXPECT_EQ(s.can_buy, coins >= 250);
    }
}

namespace {
// Sets up the weapon shop with 2000 coins, a list to draw into and a notice template whose child
// text receives the amount paid. Purchases normally wait in the current game's item_cache for the
// next life; with direct_buy they go to the character at once.
struct WeaponShop : ::testing::Test, ShopWorld {
    shop_mngv2* shop = nullptr;
    SceneObject* list = nullptr;
    void SetUp() override {
        plat::World::Building b(w);
        SceneObject& panel = w.create("weapon shop");
        shop = &panel.add<shop_mngv2>();
        shop->item_slot = buy_slot_template();
        list = &w.create("list", &panel);
        shop->parent = list;
        plat::SceneObject& notice = w.create_template_object("notice");
        w.create_template_object("text", &notice).add<plat::Text>();
        shop->transaction_template.obj = &notice;
        gm->coins = 2000;
    }
    [[nodiscard]] std::vector<int>& cache() const { return g_currentgame::ins->item_cache; }
    // Searches the slots shown now and gives null for a weapon not on offer. Tests look a slot up
    // afresh for each use, since a purchase redraws the list.
    buying_item_slot* slot_of(const std::string& name) const {
        for (SceneObject* c : shown(*list))
            if (c->get<buying_item_slot>()->represented->name == name) return c->get<buying_item_slot>();
        return nullptr;
    }
};
} // namespace

TEST_F(WeaponShop, AWeaponForTheNextLifeLeavesTheListAndIsHandedOverAtTheRespawn) {
    EXPECT_EQ(names<buying_item_slot>(*list), (std::vector<std::string>{"Knife", "Pistol", "AK", "M4"}));
    slot_of("AK")->buythis();
    EXPECT_EQ(gm->coins, 800);
    EXPECT_EQ(names<buying_item_slot>(*list), (std::vector<std::string>{"Knife", "Pistol", "M4"}));
    // The AK waits in the cache and is not carried yet, although its 1200 coins are already gone.
    ASSERT_EQ(cache().size(), 1u);
    EXPECT_FALSE(inv().has_item("AK"));
    const SceneObject* notice = w.find("weapon shop")->find_child("notice(Clone)");
    ASSERT_NE(notice, nullptr);
    EXPECT_EQ(notice->children().front()->get<plat::Text>()->text, "- 1200");
    // Too dear now: the button does nothing.
    slot_of("M4")->buythis();
    EXPECT_EQ(gm->coins, 800);
    EXPECT_EQ(cache().size(), 1u);

    // Stands in for the respawn: the cached weapon moves to the inventory and the cache is
    // emptied.
    inv().load_cache_items();
    EXPECT_TRUE(inv().has_item("AK"));
    EXPECT_TRUE(cache().empty());
    // The list leaves out what is waiting in the cache, so after the handover a redraw offers the
    // AK again.
    shop->draw();
    EXPECT_NE(slot_of("AK"), nullptr);
}

// A direct purchase leaves the cache empty, so nothing hides the Pistol from the list; 2000 less
// 300 leaves 1700.
TEST_F(WeaponShop, BoughtDirectlyTheWeaponIsCarriedAndStaysOnOffer) {
    shop->direct_buy = true;
    slot_of("Pistol")->buythis();
    EXPECT_EQ(gm->coins, 1700);
    EXPECT_TRUE(inv().has_item("Pistol"));
    EXPECT_TRUE(cache().empty());
    EXPECT_NE(slot_of("Pistol"), nullptr);
}

TEST_F(WeaponShop, NumbersOutsideTheCatalogueAndMissingBuyersTakeNothing) {
    const int ak = slot_of("AK")->represented->universalid;
    shop->buythis(-1);
    // The catalogue's size is the first number past its end, as valid numbers stop at size minus
    // one.
    shop->buythis(static_cast<int>(shop->global.size()));
    shop->buythis(ak - 1000);
    shop->direct_buy = true;
    // Only direct buying needs a living character, so direct_buy is on for this refusal and off
    // again for the one caused by too few coins.
    gm->player = nullptr;
    shop->buythis(ak);
    gm->coins = 10;
    shop->direct_buy = false;
    shop->buythis(ak);
    EXPECT_EQ(gm->coins, 10);
    EXPECT_TRUE(cache().empty());
}
