// The upgrade screen: levels on five lines bought for coins. A level of a weapon line unlocks the
// next weapon of its kind, shown as a slot the player takes into the inventory or puts back; a level
// of the armour line puts on the next armour, one of the storage line the next backpack and one
// more weapon slot. Levels last as long as the scene.
#pragma once

#include "items/item.h"
#include "platform/core/component.h"
#include "platform/ui/widgets.h"

#include <string>

class p_items;
class ui_inventory;

class upgrade_mng : public plat::Component {
public:
    item_list collection;
    item_list sellable; // configured (may be empty); filled by loaditems, not shown
    std::string category;
    plat::Ref<plat::SceneObject> slot_parent; // configured; nothing reads it
    plat::Ref<plat::SceneObject> weapon_parent, rifle_parent, melee_parent, armor_parent, storage_parent;
    plat::Template item_pref; // slot template with an upgrade_item_slot
    int armor_unlock = 0, melee_unlock = 0, weapon_unlock = 0, rifle_unlock = 0, storage_unlock = 0;
    int armor_cost = 0, melee_cost = 0, weapon_cost = 0, rifle_cost = 0,
        storage_cost = 0; // only rifle_cost is configured
    plat::Ref<plat::Text> armor_ui, melle_ui, weapon_ui, rifle_ui, storage_ui;
    plat::Ref<plat::SceneObject> armor_check, melee_check, weapon_check, rifle_check, storage_check;
    plat::Color can_buy = plat::Color::white();
    plat::Color cannot_buy = plat::Color::white();
    plat::Ref<ui_inventory> uinv; // configured; nothing reads it

    void describe(plat::Fields& f) override;
    static void operations(plat::Ops<upgrade_mng>& o);
    // Lists the handguns and empties the hands while the screen is open.
    void on_enable() override;
    // The weapon the hands held when the panel opened goes back into them.
    void on_disable() override;
    // The panel's own buttons: the shop screen with the upgrade lines shown (open) or hidden, so
    // that the rest of the shop works with the weapon in the hands (close).
    void open();
    void close();

    void loaditems(const std::string& rt);
    void single_cat();
    void draw();
    void upgrade_check();
    // Buys one level of line `id`: 1 armour, 2 melee, 3 handguns, 4 storage, 5 rifles.
    void Upgrade(int id);
    void add_this(const item_ptr& t);
    void empty_and_add_this(const item_ptr& t);
    void remove_this(const item_ptr& t);

private:
    struct line;
    [[nodiscard]] line line_of(int id);
    void upgrade_from_button(std::string id);
    void show_shop_screen();
    item_ptr held_; // in the hands when the panel opened
};

// The local character's inventory, or null when there is none.
[[nodiscard]] p_items* upgrade_inventory();
// "100$".
[[nodiscard]] std::string upgrade_price_text(int price);
