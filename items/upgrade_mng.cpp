/*
 * Sells levels on five lines for coins and turns the levels into slots. line_of maps an id to the
 * line's level, price, widgets and item list, so draw, upgrade_check and Upgrade treat the lines
 * alike. A button's text goes through upgrade_from_button to Upgrade, which raises the level, pays
 * and redraws; draw rebuilds the slots and ends in upgrade_check for prices and marks. The slots
 * call add_this, empty_and_add_this and remove_this, which leave the redraw to the caller.
 */
#include "items/upgrade_mng.h"

#include "flow/g_mang.h"
#include "flow/ui_state.h"
#include "hud/ui_inventory.h"
#include "items/p_equipment.h"
#include "items/p_items.h"
#include "items/slot_list.h"
#include "items/upgrade_item_slot.h"
#include "platform/anim/animator.h"
#include "platform/core/world.h"

#include <algorithm>
#include <charconv>
#include <utility>

PLAT_COMPONENT(upgrade_mng)

struct upgrade_mng::line {
    const char* label = "";
    // These pointers lead into the panel that made the line, so a write through level changes the
    // panel's own field.
    int* level = nullptr;
    int* cost = nullptr;
    plat::Ref<plat::Text>* ui = nullptr;
    plat::Ref<plat::SceneObject>* check = nullptr;
    plat::Ref<plat::SceneObject>* parent = nullptr;
    // Names a list without naming its owner; it is joined to the current character only at use, as
    // in inv->*l.list.
    item_list p_items::*list = nullptr;
    bool one_slot = false; // armour and storage show only the piece of the current level
};

// Looked up afresh at each call, so a caller gets the character of the moment.
p_items* upgrade_inventory() {
    g_mang* gm = g_mang::instance();
    plat::SceneObject* me = gm ? gm->player.get() : nullptr;
    return me ? me->get<p_items>() : nullptr;
}

std::string upgrade_price_text(int price) {
    return std::to_string(price) + "$";
}

void upgrade_mng::describe(plat::Fields& f) {
    f("sellable", sellable)("slot_parent", slot_parent)("weapon_parent", weapon_parent);
    f("rifle_parent", rifle_parent)("melee_parent", melee_parent)("armor_parent", armor_parent);
    f("storage_parent", storage_parent)("item_pref", item_pref);
    f("armor_unlock", armor_unlock)("melee_unlock", melee_unlock)("weapon_unlock", weapon_unlock);
    f("rifle_unlock", rifle_unlock)("storage_unlock", storage_unlock)("rifle_cost", rifle_cost);
    f("armor_ui", armor_ui)("melle_ui", melle_ui)("weapon_ui", weapon_ui)("rifle_ui", rifle_ui);
    f("storage_ui", storage_ui)("armor_check", armor_check)("melee_check", melee_check);
    f("weapon_check", weapon_check)("rifle_check", rifle_check)("storage_check", storage_check);
    f("can_buy", can_buy)("cannot_buy", cannot_buy)("uinv", uinv);
}

void upgrade_mng::operations(plat::Ops<upgrade_mng>& o) {
    // The lines' buy buttons, which pass the line's id as text; nothing here comes over the network.
    o("Upgrade", &upgrade_mng::upgrade_from_button)("draw", &upgrade_mng::draw);
    o("open", &upgrade_mng::open)("close", &upgrade_mng::close);
}

// Only ids 1 to 5 give usable pointers. The default line is all nulls, and callers dereference
// without a test, so a number from outside must be checked first, as Upgrade does.
upgrade_mng::line upgrade_mng::line_of(int id) {
    switch (id) {
    case 1:
        return {"armour",     &armor_unlock, &armor_cost,     &armor_ui,
                &armor_check, &armor_parent, &p_items::armor, true};
    case 2:
        return {"melee",       &melee_unlock,          &melee_cost, &melle_ui, &melee_check,
                &melee_parent, &p_items::melleweapons, false};
    case 3:
        return {"weapon",      &weapon_unlock, &weapon_cost,       &weapon_ui,
                &weapon_check, &weapon_parent, &p_items::handguns, false};
    case 4:
        return {"storage",      &storage_unlock, &storage_cost,  &storage_ui,
                &storage_check, &storage_parent, &p_items::bags, true};
    case 5:
        return {"rifle",      &rifle_unlock, &rifle_cost,      &rifle_ui,
                &rifle_check, &rifle_parent, &p_items::rifles, false};
    default:
        return {};
    }
}

void upgrade_mng::on_enable() {
    loaditems("guns");
    held_ = nullptr;
    if (p_items* inv = upgrade_inventory())
        if (p_equipment* eq = inv->get<p_equipment>()) {
            // Read before unequip empties the hands, or there would be nothing to give back.
            if (!eq->is_unarmed()) held_ = eq->use_slot;
            eq->unequip(itemtype::weapon);
        }
}

void upgrade_mng::on_disable() {
    if (plat::Animator* a = get<plat::Animator>()) a->set_trigger("disable");
    // Taking the weapon out of held_ means that a second disable cannot equip it again.
    const item_ptr back = std::exchange(held_, nullptr);
    p_items* inv = upgrade_inventory();
    p_equipment* eq = inv ? inv->get<p_equipment>() : nullptr;
    // Only into empty hands, and only a weapon still carried: the panel may have put it back.
    if (!back || !eq || !eq->is_unarmed()) return;
    if (std::find(inv->inven_weapon.begin(), inv->inven_weapon.end(), back) == inv->inven_weapon.end())
        return;
    eq->equip_this(back);
}

void upgrade_mng::show_shop_screen() {
    const g_mang* gm = g_mang::instance();
    ui_state* ui = gm ? gm->ui.get() : nullptr;
    if (!ui) return plat::log("upgrades: no screens to show the shop on");
    if (ui->state != uistate::shop) ui->changestateto("shop");
}

void upgrade_mng::open() {
    show_shop_screen();
    object().set_active(true);
}

void upgrade_mng::close() {
    object().set_active(false);
    show_shop_screen();
}

// Appends without clearing, so that loaditems can gather several lists into sellable: "cloth"
// takes tops and then bottoms, while collection keeps only the last list taken.
void upgrade_mng::single_cat() {
    for (const item_ptr& i : collection)
        if (i && i->purchasable) sellable.push_back(i);
}

// A name that matches none of the kinds below leaves sellable empty.
void upgrade_mng::loaditems(const std::string& rt) {
    sellable.clear();
    plat::SceneObject* tpl = world().load_template("player");
    p_items* cat = tpl ? tpl->get<p_items>() : nullptr;
    if (!cat) {
        plat::log("upgrades: the stored template \"player\" has no catalogue");
    } else {
        cat->initialise();
        category = rt;
        const auto take = [&](const item_list& l) {
            collection = l;
            single_cat();
        };
        if (rt == "melee") take(cat->melleweapons);
        if (rt == "ammo") take(cat->ammo);
        if (rt == "guns") take(cat->handguns);
        if (rt == "rifle") take(cat->rifles);
        if (rt == "cloth") {
            take(cat->tops);
            take(cat->bottoms);
        }
        if (rt == "armor") take(cat->armor);
    }
    // Drawn even without a catalogue, because the slots come from the character's own lists and
    // the levels, not from sellable.
    draw();
}

void upgrade_mng::draw() {
    // All containers are emptied before the character is looked up, so without one no old slots
    // stay on the screen.
    for (int id : {1, 2, 3, 5, 4}) clear_slots(line_of(id).parent->get());
    if (p_items* inv = upgrade_inventory()) {
        for (int id : {1, 2, 3, 5, 4}) {
            const line l = line_of(id);
            const item_list& list = inv->*l.list;
            const int level = *l.level;
            // The half-open range of pieces to show. At level 2 of a list of 3, a one-slot line
            // shows index 1 alone and a weapon line indices 0 and 1; level 0 shows nothing. A
            // level past the end shows nothing on a one-slot line and the whole list on the
            // others.
            size_t from = 0, to = 0;
            if (l.one_slot && level > 0 && static_cast<size_t>(level) <= list.size()) {
                from = static_cast<size_t>(level) - 1;
                to = from + 1;
            } else if (!l.one_slot && level > 0) {
                to = std::min(list.size(), static_cast<size_t>(level));
            }
            for (size_t i = from; i < to; ++i) {
                plat::SceneObject* slot = new_slot(item_pref, "upgrades");
                if (!slot) break;
                if (upgrade_item_slot* s = slot->get<upgrade_item_slot>()) {
                    // Must be set before customupdate, which returns at once without an item.
                    s->represented = list[i];
                    s->customupdate();
                }
                place_slot(*slot, l.parent->get());
            }
        }
    }
    upgrade_check();
}

// Works out four prices from the levels, overwriting whatever those fields held: at level 2 armour
// and weapon cost 300, melee 150 and storage 250. rifle_cost is left as configured at every level.
void upgrade_mng::upgrade_check() {
    armor_cost = 100 * armor_unlock + 100;
    melee_cost = 50 * melee_unlock + 50;
    weapon_cost = 100 * weapon_unlock + 100;
    storage_cost = 100 * storage_unlock + 50;
    const g_mang* gm = g_mang::instance();
    const int coins = gm ? gm->coins : 0;
    for (int id : {1, 2, 3, 4, 5}) {
        const line l = line_of(id);
        const bool affordable = *l.cost < coins;
        if (plat::Text* t = l.ui->get()) {
            t->text = upgrade_price_text(*l.cost);
            t->color = affordable ? can_buy : cannot_buy;
        }
        if (plat::SceneObject* mark = l.check->get()) mark->set_active(affordable);
    }
}

void upgrade_mng::upgrade_from_button(std::string id) {
    int n = 0;
    const auto [end, err] = std::from_chars(id.data(), id.data() + id.size(), n);
    if (err != std::errc{} || end != id.data() + id.size()) {
        plat::log("upgrades: Upgrade takes a line number, not \"" + id + "\"");
        n = 0;
    }
    Upgrade(n);
}

void upgrade_mng::Upgrade(int id) {
    if (id < 1 || id > 5) return draw();
    g_mang* gm = g_mang::instance();
    p_items* inv = upgrade_inventory();
    if (!gm || !inv) return plat::log("upgrades: no character to upgrade");
    upgrade_check(); // the price follows the level, even before the first draw
    const line l = line_of(id);
    const int price = *l.cost;
    if (gm->coins < price) return;
    const item_list& list = inv->*l.list;
    // The length of the list is the top level: with 3 pieces, a line at level 3 ends here, before
    // anything is changed or paid.
    if (static_cast<size_t>(*l.level) >= list.size())
        return plat::log(std::string("upgrades: the ") + l.label + " line has no further level");
    *l.level += 1;
    // Levels count from 1 and the list from 0, so level 2 unlocks list[1]. On the weapon line that
    // step costs 200, and 250 coins leave 50.
    const item_ptr piece = list[static_cast<size_t>(*l.level) - 1];
    // Armour and storage are put on at once; on the other lines the redraw offers the new piece as
    // a slot.
    if (id == 1 || id == 4) {
        if (id == 4) inv->cap += 1;
        if (p_equipment* eq = inv->get<p_equipment>()) eq->equip_this(piece);
    }
    gm->coins -= price;
    draw();
}

// Does not look at cap: the slot chooses between this and empty_and_add_this before calling.
void upgrade_mng::add_this(const item_ptr& t) {
    p_items* inv = upgrade_inventory();
    if (!t || !inv) return;
    inv->addthisitem(t->name);
}

void upgrade_mng::empty_and_add_this(const item_ptr& t) {
    p_items* inv = upgrade_inventory();
    if (!t || !inv) return;
    // The oldest weapon that can leave: one in the hands stays, and taking more would pass the cap.
    const auto oldest = std::find_if(inv->inven_weapon.begin(), inv->inven_weapon.end(),
                                     [](const item_ptr& i) { return !i->isequipped; });
    if (oldest == inv->inven_weapon.end())
        return plat::log("upgrades: no room for " + t->name + " and nothing to replace");
    // The removal comes first so that the new weapon takes the freed place. It may invalidate the
    // iterator, which is not used afterwards.
    inv->removethisitem((*oldest)->universalid);
    inv->addthisitem(t->name);
}

void upgrade_mng::remove_this(const item_ptr& t) {
    p_items* inv = upgrade_inventory();
    if (!t || !inv) return;
    inv->removethisitem(t->universalid);
}
