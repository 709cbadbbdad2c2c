/*
 * Shows catalogue items as offers and trades them for the game manager's coins. Opening the shop
 * runs loaditems for each category in turn; it refills sellable from the catalogue of the
 * "PlayerV" template and can draw the result into that category's container. sellable holds one
 * category at a time, so the last load decides what later steps see. buythis puts a purchase
 * either into the local character's inventory or into the stash, which it then saves, while the
 * ammunition and random weapon buttons always supply the character. Item numbers must mean the
 * same in the template, stash and character catalogues.
 */
#include "items/shop_mng.h"

#include "flow/g_console.h"
#include "flow/g_mang.h"
#include "hud/ui_inventory.h"
#include "hud/ui_itemslot.h"
#include "items/buying_item_slot.h"
#include "items/p_equipment.h"
#include "items/p_items.h"
#include "items/slot_list.h"
#include "platform/core/world.h"
#include "platform/prefs/prefs.h"

#include <algorithm>
#include <charconv>
#include <climits>

PLAT_COMPONENT(shop_mng)

namespace {
// The local character's inventory, or null (with a line saying what could not be done) when there
// is no character.
p_items* local_inventory(const char* what) {
    g_mang* gm = g_mang::instance();
    plat::SceneObject* me = gm ? gm->player.get() : nullptr;
    p_items* inv = me ? me->get<p_items>() : nullptr;
    if (!inv) plat::log(std::string("shop: no character to ") + what);
    return inv;
}

// Adds to the target without emptying it, so the caller clears the list first, as loaditems does
// with sellable.
void append_purchasable(item_list& to, const item_list& from) {
    for (const item_ptr& i : from)
        if (i && i->purchasable) to.push_back(i);
}
} // namespace

void shop_mng::describe(plat::Fields& f) {
    f("sellable", sellable)("slot_parent", slot_parent)("item_pref", item_pref)("weapon_unlock",
                                                                                weapon_unlock);
    f("global_inventory", global_inventory)("direct_inevtory", direct_inevtory)("sperate_cat", sperate_cat);
    f("weapon_parent", weapon_parent)("equip_parent", equip_parent)("usable_parent", usable_parent);
    f("use_cache", use_cache)("ui_inven", ui_inven)("base_price", base_price);
    f("base_price_text", base_price_text)("tier_distr", tier_distr)("success_sound", success_sound);
    f("fail_sound", fail_sound)("audio_player", audio_player);
}

void shop_mng::operations(plat::Ops<shop_mng>& o) {
    // Screen buttons; purchases never come over the network.
    o("buy_ammo_for_current_weapon", &shop_mng::buy_ammo_for_current_weapon);
    o("buy_tierone_weapon", &shop_mng::buy_tierone_weapon)("show_seling_items", &shop_mng::show_seling_items);
    o("buythis", &shop_mng::buythis_from_button);
}

// An item's rarity is its number of entries in the random pool, so a higher value makes it more
// likely. Two weapons of rarity 1 and 3 fill four entries and are drawn in one and three cases out
// of four; rarity 0 keeps an item out.
void shop_mng::on_enable() {
    loaditems("armor");
    loaditems("ammo");
    // Has to be the last load: the pool below is built from whatever sellable holds, and that must
    // be the weapons.
    loaditems("guns");
    // Not emptied first: every opening adds the full weights again.
    for (const item_ptr& i : sellable)
        for (int r = 0; r < i->rarity; ++r) tier_distr.push_back(i);
}

void shop_mng::play(const plat::Sound& s) {
    if (plat::AudioSource* a = audio_player.get()) a->play_one_shot(s);
}

void shop_mng::single_cat() {
    append_purchasable(sellable, collection);
}

// Reads the stored template and not the live character, so offers can be listed before a character
// exists. sellable is emptied first, so a missing template or an unknown category leaves no offers
// instead of the old ones.
void shop_mng::loaditems(const std::string& rt) {
    sellable.clear();
    plat::SceneObject* tpl = world().load_template("PlayerV");
    p_items* cat = tpl ? tpl->get<p_items>() : nullptr;
    if (!cat) return plat::log("shop: the stored template \"PlayerV\" has no catalogue");
    // Numbers the template's catalogue, so that the offered items carry valid universalids.
    cat->initialise();
    category = rt;
    plat::SceneObject* container = nullptr;
    // "melee" only fills the list and "all" draws into the common container. The remaining
    // categories pick their own container and are drawn at the end, only if sperate_cat is set.
    if (rt == "melee") {
        collection = cat->melleweapons;
        single_cat();
        return;
    } else if (rt == "all") {
        collection = cat->allitems;
        single_cat();
        draw();
        return;
    } else if (rt == "ammo") {
        collection = cat->ammo;
        single_cat();
        container = usable_parent.get();
    } else if (rt == "guns") {
        collection.clear();
        for (const item_list* l : {&cat->melleweapons, &cat->handguns, &cat->rifles})
            collection.insert(collection.end(), l->begin(), l->end());
        single_cat();
        // initialise sorts its joined list, not the category lists, so the three weapon lists are
        // merged by price here. Equal prices keep the order melee, handguns, rifles.
        std::stable_sort(sellable.begin(), sellable.end(),
                         [](const item_ptr& a, const item_ptr& b) { return a->value < b->value; });
        container = weapon_parent.get();
    } else if (rt == "cloth") {
        collection = cat->tops;
        collection.insert(collection.end(), cat->bottoms.begin(), cat->bottoms.end());
        single_cat();
        container = equip_parent.get();
    } else if (rt == "armor") {
        collection = cat->armor;
        single_cat();
        container = equip_parent.get();
    } else {
        return;
    }
    if (sperate_cat) draw(container);
}

void shop_mng::fill_slot(plat::SceneObject& slot, const item_ptr& i, bool selling) {
    if (buying_item_slot* s = slot.get<buying_item_slot>()) {
        // The item and the selling flag are set before make(), so that the slot is built from the
        // new values and not the template's.
        s->represented = i;
        s->is_selling = selling;
        s->make();
    } else {
        plat::log("shop: the slot template has no buying_item_slot");
    }
    // The upgrade-shop layout shows the offer as the inventory screen shows an item.
    if (g_console::on(&g_console::upgrade_shop))
        if (ui_itemslot* view = slot.get<ui_itemslot>()) {
            view->represented = i;
            view->customupdate();
        }
}

// Does nothing when purchases go straight to the character; the other overload draws regardless of
// that setting.
void shop_mng::draw() {
    if (direct_inevtory) return;
    draw(slot_parent.get());
}

void shop_mng::draw(plat::SceneObject* pr) {
    if (!pr) return plat::log("shop: no container for the " + category + " offers");
    // Old slots go first, otherwise each redraw would list the offers again below the previous
    // ones.
    clear_slots(pr);
    for (const item_ptr& i : sellable) {
        plat::SceneObject* slot = new_slot(item_pref, "shop");
        if (!slot) return;
        fill_slot(*slot, i, false);
        place_slot(*slot, pr);
    }
}

void shop_mng::buythis_from_button(std::string uid) {
    int n = 0;
    // from_chars skips no blanks and stops at the first character that is no digit, so the end is
    // checked too: "12" passes, while "12a", " 12" and an empty text are refused, as is a number
    // too large for int.
    const auto [end, err] = std::from_chars(uid.data(), uid.data() + uid.size(), n);
    if (err != std::errc{} || end != uid.data() + uid.size())
        return plat::log("shop: buythis takes an item number, not \"" + uid + "\"");
    buythis(n);
}

// Every refusal comes before the coins are taken, so a failed purchase costs nothing.
void shop_mng::buythis(int uid) {
    item_chooser* stash = global_inventory.get();
    g_mang* gm = g_mang::instance();
    if (!stash || !gm) return plat::log("shop: no stash or game manager to buy with");
    // A stash that was never stored is stored empty first, so that reading it gives the catalogue.
    if (!world().service<plat::Prefs>().has_key("l")) stash->save();
    stash->getitems();
    if (uid < 0 || uid >= static_cast<int>(stash->allitem.size()))
        return plat::log("shop: no item numbered " + std::to_string(uid) + " to buy");
    const item_ptr bought = stash->allitem[static_cast<size_t>(uid)];
    // Having exactly the price is enough: 100 coins buy an item of value 100.
    if (gm->coins < bought->value) return play(fail_sound);
    p_items* inv = nullptr;
    if (direct_inevtory) {
        // Fetched before paying, because a missing character must stop the purchase while it is
        // still free.
        inv = local_inventory("buy into");
        if (!inv) return;
        if (uid >= static_cast<int>(inv->allitems.size()))
            return plat::log("shop: the character has no item numbered " + std::to_string(uid));
    }
    gm->coins -= bought->value;
    loaditems("guns");
    loaditems("armor");
    loaditems("ammo");
    play(success_sound);
    if (inv) {
        // The number is turned into a name in the character's own catalogue, and adding by name
        // gives a stackable 10 units. The stash branch below adds a single unit for the same
        // price.
        inv->addthisitem(inv->allitems[static_cast<size_t>(uid)]->name);
    } else if (bought->type == itemtype::stable) {
        // One more unit of the stash's entry; a second entry of the same record would count twice.
        bought->quantity += 1;
        if (std::find(stash->options.begin(), stash->options.end(), bought) == stash->options.end())
            stash->options.push_back(bought);
    } else {
        stash->options.push_back(bought);
    }
    stash->save();
}

// Price, weapon and catalogue entry are all checked before anything changes hands. The price is
// the fixed ammo_price, not the value of the ammunition record.
void shop_mng::buy_ammo_for_current_weapon() {
    g_mang* gm = g_mang::instance();
    p_items* inv = local_inventory("buy ammunition for");
    if (!gm || !inv) return;
    if (gm->coins < ammo_price) return play(fail_sound);
    p_equipment* eq = inv->get<p_equipment>();
    // Both a missing equipment component and an empty hand slot end as a null hand, which the next
    // line allows for.
    const item_ptr hand = eq ? eq->use_slot : nullptr;
    const std::string ammoname = hand && hand->weapon_prop ? hand->weapon_prop->ammoname : "";
    if (!inv->finditem(ammoname))
        return plat::log("shop: the weapon in the hands takes no ammunition of the catalogue");
    inv->addthisitem(ammoname);
    gm->coins -= ammo_price;
    play(success_sound);
    if (ui_inventory* ui = ui_inven.get()) ui->draw();
}

// Nothing is given or charged until the coins, the pool, the character and the drawn entry have
// all been checked.
void shop_mng::buy_tierone_weapon() {
    g_mang* gm = g_mang::instance();
    if (!gm) return;
    if (gm->coins < base_price) return play(fail_sound);
    if (tier_distr.empty()) return plat::log("shop: the random weapon pool is empty");
    p_items* inv = local_inventory("give the random weapon to");
    if (!inv) return;
    // Each entry is equally likely; the weighting comes from the repeated entries.
    const int k = world().random().range(0, static_cast<int>(tier_distr.size()));
    const item_ptr w = tier_distr[static_cast<size_t>(k)];
    if (!w) return plat::log("shop: the random weapon pool holds an empty entry");
    inv->addthisitem(w->name);
    // Matched by name below, since the offer and the pool entry may be different records of the
    // same weapon after a reload.
    const std::string sold = w->name;
    auto it =
        std::find_if(sellable.begin(), sellable.end(), [&](const item_ptr& i) { return i->name == sold; });
    // Taken off the offers before the pool is rebuilt, so the weapon just sold is not put back
    // into it.
    if (it != sellable.end()) sellable.erase(it);
    // Rebuilt from the weapons on offer: after a purchase the offers may be another category.
    tier_distr.clear();
    for (const item_ptr& i : sellable)
        if (i->type == itemtype::weapon)
            for (int r = 0; r < i->rarity; ++r) tier_distr.push_back(i);
    // Charged at the old price; the doubling below applies to the next purchase.
    gm->coins -= base_price;
    play(success_sound);
    // A price of 500 goes to 1000, then 2000. Above half of INT_MAX doubling would overflow a
    // signed int, which is undefined behaviour, so the price stops at INT_MAX.
    base_price = base_price > INT_MAX / 2 ? INT_MAX : base_price * 2;
    if (plat::Text* t = base_price_text.get()) t->text = std::to_string(base_price);
    if (ui_inventory* ui = ui_inven.get()) ui->draw();
}

void shop_mng::show_seling_items() {
    item_chooser* stash = global_inventory.get();
    if (!stash) return plat::log("shop: no stash to list");
    stash->getitems();
    // The listing walks its own copy of the list, so changes to the stash's options while slots
    // are made cannot disturb the loop.
    global = stash->options;
    plat::SceneObject* pr = slot_parent.get();
    if (!pr) return plat::log("shop: no container for the stash listing");
    clear_slots(pr);
    for (const item_ptr& i : global) {
        plat::SceneObject* slot = new_slot(item_pref, "shop");
        if (!slot) return;
        // Filled with the selling flag on, unlike the offers in draw, although both use the same
        // slot template.
        fill_slot(*slot, i, true);
        place_slot(*slot, pr);
    }
}

// Returns true only when the item left the stash and the coins were paid, so the caller can tell
// whether to update its view.
bool shop_mng::sell_item(const item_ptr& i) {
    item_chooser* stash = global_inventory.get();
    g_mang* gm = g_mang::instance();
    if (!i || !stash || !gm) return false;
    // Compared by pointer: i must be the very record held in the stash, and another record of the
    // same item is refused.
    if (std::find(stash->options.begin(), stash->options.end(), i) == stash->options.end()) {
        plat::log("shop: " + i->name + " is not in the stash: nothing sold");
        return false;
    }
    stash->justremovethis(i);
    // Pays the item's full value, the same amount buythis charges for it.
    gm->coins += i->value;
    return true;
}
