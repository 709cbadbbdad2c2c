/*
 * Offers the purchasable weapons of a stored template's catalogue and sells them for the player's
 * coins. Enabling copies the catalogue into global and the weapons for sale into sellable; draw
 * then makes a slot for each one not already waiting in the match's item_cache. A purchase arrives
 * in buythis, which checks the balance and the destination, pays, delivers, shows a price notice
 * and redraws.
 */
#include "items/shop_mngv2.h"

#include "flow/g_currentgame.h"
#include "flow/g_mang.h"
#include "items/buying_item_slot.h"
#include "items/p_items.h"
#include "items/slot_list.h"
#include "platform/core/world.h"
#include "platform/ui/widgets.h"

#include <algorithm>
#include <string>

PLAT_COMPONENT(shop_mngv2)

std::string price_notice_text(int value) {
    return "- " + std::to_string(value);
}

void shop_mngv2::on_enable() {
    plat::SceneObject* tpl = world().load_template("PlayerV");
    p_items* cat = tpl ? tpl->get<p_items>() : nullptr;
    if (!cat) return plat::log("weapon shop: the stored template \"PlayerV\" has no catalogue");
    cat->initialise();
    // The whole catalogue is kept, not just the weapons, because buythis uses its number as an
    // index into it.
    global = cat->allitems;
    sellable.clear();
    for (const item_ptr& i : global)
        if (i->purchasable && i->type == itemtype::weapon) sellable.push_back(i);
    draw();
}

void shop_mngv2::draw() {
    plat::SceneObject* pr = parent.get();
    if (!pr) return plat::log("weapon shop: no container for the offers");
    clear_slots(pr);
    const g_currentgame* game = g_currentgame::ins.get();
    for (const item_ptr& i : sellable) {
        // Without a match there is no cache to compare with, so the whole list is shown.
        if (game && std::find(game->item_cache.begin(), game->item_cache.end(), i->universalid) !=
                        game->item_cache.end())
            continue;
        plat::SceneObject* slot = new_slot(item_slot, "weapon shop");
        if (!slot) return;
        if (buying_item_slot* s = slot->get<buying_item_slot>()) {
            s->represented = i;
            s->make();
        }
        place_slot(*slot, pr);
    }
}

void shop_mngv2::buythis(int uid) {
    g_mang* gm = g_mang::instance();
    if (!gm) return;
    if (uid < 0 || uid >= static_cast<int>(global.size()))
        return plat::log("weapon shop: no item numbered " + std::to_string(uid) + " to buy");
    const item_ptr bought = global[static_cast<size_t>(uid)];
    // A balance equal to the price is enough: 250 coins buy a weapon of 250 and leave 0.
    if (gm->coins < bought->value) return plat::log("weapon shop: not enough coins for " + bought->name);
    // Where the purchase goes must exist before anything is paid.
    p_items* inv = nullptr;
    g_currentgame* game = nullptr;
    if (direct_buy) {
        plat::SceneObject* me = gm->player.get();
        inv = me ? me->get<p_items>() : nullptr;
        if (!inv) return plat::log("weapon shop: no character to buy " + bought->name + " for");
    } else {
        game = g_currentgame::ins.get();
        if (!game) return plat::log("weapon shop: no match to keep " + bought->name + " for the next life");
    }
    gm->coins -= bought->value;
    // Exactly one of inv and game is set here, so the else branch can use game unchecked.
    if (inv)
        inv->addthisitem(bought->name);
    else
        game->item_cache.push_back(uid);
    if (const plat::SceneObject* t = transaction_template.get()) {
        plat::SceneObject* notice = world().instantiate(*t, &object());
        if (notice && !notice->children().empty())
            if (plat::Text* text = notice->children().front()->get<plat::Text>())
                text->text = price_notice_text(bought->value);
    }
    // draw compares each universalid with the numbers in item_cache, so a weapon's catalogue
    // position and its universalid must agree for the bought one to leave the list.
    draw();
}
