/*
 * Shows one shop offer and passes its buttons on to a shop found among the slot's parents. make
 * runs every frame and leaves its verdict on the coins in can_buy, which buythis relies on. Buying
 * looks for a shop_mngv2 and selling for a shop_mng, so each button works only under its own kind
 * of shop.
 */
#include "items/buying_item_slot.h"

#include "flow/g_mang.h"
#include "items/p_equipment.h"
#include "items/shop_mng.h"
#include "items/shop_mngv2.h"
#include "platform/audio/audio.h"
#include "platform/core/world.h"
#include "player/p_cam.h"

#include <string>

PLAT_COMPONENT(buying_item_slot)

std::string slot_price_text(int value) {
    return std::to_string(value) + " $";
}

void buying_item_slot::describe(plat::Fields& f) {
    f("icon", icon)("name", name)("price", price)("buybutton", buybutton)("sellbutton", sellbutton);
    f("canbuy", canbuy)("cannotbuy", cannotbuy)("buysound", buysound);
}

void buying_item_slot::operations(plat::Ops<buying_item_slot>& o) {
    // The slot's two buttons.
    o("buythis", &buying_item_slot::buythis)("sellthis", &buying_item_slot::sellthis);
}

void buying_item_slot::make() {
    if (!represented) return;
    if (icon) icon->sprite = represented->icon;
    if (name) name->text = represented->name;
    const g_mang* gm = g_mang::instance();
    // Having exactly the price is enough: 250 coins buy an item worth 250. Without a game manager
    // nothing can be bought.
    can_buy = gm && gm->coins >= represented->value;
    if (price) {
        price->text = slot_price_text(represented->value);
        price->color = can_buy ? canbuy : cannotbuy;
    }
}

void buying_item_slot::buythis() {
    if (!represented || !can_buy) return;
    shop_mngv2* shop = object().get_in_parents<shop_mngv2>();
    if (!shop) return plat::log("buying_item_slot: no weapon shop above " + object().name);
    shop->buythis(represented->universalid);
}

void buying_item_slot::sellthis() {
    if (!represented) return;
    shop_mng* shop = object().get_in_parents<shop_mng>();
    if (!shop) return plat::log("buying_item_slot: no shop above " + object().name);
    const item_ptr sold = represented; // the listing below destroys this slot
    // A refused sale ends here, with the listing unchanged and no sound.
    if (!shop->sell_item(sold)) return;
    if (sold->type == itemtype::armor) {
        g_mang* gm = g_mang::instance();
        plat::SceneObject* me = gm ? gm->player.get() : nullptr;
        if (p_equipment* eq = me ? me->get<p_equipment>() : nullptr) eq->equip_this(sold);
    }
    shop->show_seling_items();
    // The sound plays on the player camera's audio source, which does not belong to the listing
    // just rebuilt.
    g_mang* gm = g_mang::instance();
    p_cam* cam = gm ? gm->pcam.get() : nullptr;
    if (auto* audio = cam ? cam->get<plat::AudioSource>() : nullptr) audio->play_one_shot(buysound);
}
