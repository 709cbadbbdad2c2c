// The character's inventory: the catalogue lists configured in the template, the carried lists,
// and moving carried items into the stash at the end of a game.
#pragma once

#include "items/item.h"
#include "platform/core/world.h"

#include <string>

class p_equipment;

class p_items : public plat::Component {
public:
    // Catalogue, configured in the character template (one shared catalogue file).
    item_list nullitems, melleweapons, handguns, rifles, ammo, head, tops, bottoms, shoes, armor, bags;
    item_list allitems; // joined and numbered by initialise()

    // Carried items.
    item_list inventory;
    item_list inven_wearable;
    item_list inven_weapon;
    item_list inven_stable;
    int cap = 0;         // configured: weapon slots
    float cur_spray = 0; // the held weapon's current spread, grown by shots

    plat::Ref<p_equipment> p_eq;

    void describe(plat::Fields& f) override;
    static void operations(plat::Ops<p_items>& o);
    void on_create() override;
    void on_start() override;

    // Joins the category lists, sorts them by price (stable) and numbers them.
    void initialise();

    void addthisitem(const std::string& a);
    void addthisitem(const item_ptr& t);
    void removethisitem(int id);
    void dropitem(int uid);
    [[nodiscard]] item_ptr finditem(const std::string& name) const;
    [[nodiscard]] item_ptr get_from_inventory(int id) const;
    [[nodiscard]] int get_quantity_of(const std::string& name) const;
    [[nodiscard]] bool has_item(const std::string& name) const;
    void saveitems();
    void load_cache_items();
    void getextraitems();

private:
    void add(const item_ptr& t, bool from_catalogue);
};
