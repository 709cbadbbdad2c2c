// One offer of a shop: picture, name and price, the price coloured by whether the coins suffice, and
// the buy and sell buttons.
#pragma once

#include "items/item.h"
#include "platform/core/component.h"
#include "platform/ui/widgets.h"

#include <string>

class buying_item_slot : public plat::Component {
public:
    item_ptr represented; // set by the shop: a catalogue record, never a copy
    plat::Ref<plat::Image> icon;
    plat::Ref<plat::Text> name;
    plat::Ref<plat::Text> price;
    plat::Ref<plat::SceneObject> buybutton, sellbutton; // the buttons call buythis and sellthis
    plat::Color canbuy = plat::Color::white();
    plat::Color cannotbuy = plat::Color::white();
    plat::Sound buysound;
    bool can_buy = false;
    bool is_selling = false;

    void describe(plat::Fields& f) override;
    static void operations(plat::Ops<buying_item_slot>& o);
    // The balance changes under the slot, so it is shown anew every frame.
    void on_update() override { make(); }

    void make();
    // Buys through the weapon shop above the slot, when the coins suffice.
    void buythis();
    // Sells the stash entry through the category shop above the slot.
    void sellthis();
};

// "250 $".
[[nodiscard]] std::string slot_price_text(int value);
