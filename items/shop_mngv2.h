// The weapon shop: the purchasable weapons of the catalogue of "PlayerV", bought straight into the
// character's inventory or for the next life (the match's item_cache, handed over at the respawn).
#pragma once

#include "items/item.h"
#include "platform/core/component.h"

#include <string>

class shop_mngv2 : public plat::Component {
public:
    item_list global;   // the catalogue of "PlayerV"
    item_list sellable; // the weapons on offer
    bool direct_buy = false;
    plat::Template item_slot; // slot template with a buying_item_slot
    plat::Ref<plat::SceneObject> parent;
    plat::Template transaction_template; // the price notice; its first child has a Text

    void describe(plat::Fields& f) override {
        f("direct_buy", direct_buy)("item_slot", item_slot)("parent", parent);
        f("transaction_template", transaction_template);
    }
    void on_enable() override;

    // Lists what is on offer and not yet bought for the next life.
    void draw();
    // Pays for catalogue item `uid` (called by the slots, which check the balance first).
    void buythis(int uid);
};

// "- 250".
[[nodiscard]] std::string price_notice_text(int value);
