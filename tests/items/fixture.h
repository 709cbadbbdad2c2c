// A small catalogue and a character carrying it, built in code for the inventory tests.
#pragma once

#include "items/item.h"
#include "items/p_items.h"
#include "platform/core/world.h"

#include <string>

// Builds item records in memory for the inventory tests. One helper makes a single record, the
// next fills the category lists of a p_items with such records, and the last puts a filled p_items
// on a template object and registers it as "player". Each record is a new shared object, so two
// filled inventories share no records. The weapon type is written through weapon_prop, which a new
// item must therefore already have.
inline item_ptr make_item(const std::string& name, itemtype type, int value,
                          weapontype wt = weapontype::none) {
    auto i = std::make_shared<item>();
    i->name = name;
    i->type = type;
    i->value = value;
    i->weapon_prop->type = wt;
    i->purchasable = true;
    i->rarity = 3;
    return i;
}

// Fills the category lists of `inv` with a catalogue whose prices tie across categories.
inline void fill_catalogue(p_items& inv) {
    // The lists are assigned, not appended to, so filling the same inventory twice does not double
    // it.
    inv.nullitems = {make_item("none", itemtype::equipment, 0),
                     make_item("none_head", itemtype::head, 0),
                     make_item("none_hands", itemtype::weapon, 0, weapontype::none),
                     make_item("none_top", itemtype::top, 0),
                     make_item("none_bottom", itemtype::bottom, 0),
                     make_item("none_feet", itemtype::foot, 0),
                     make_item("none_armor", itemtype::armor, 0),
                     make_item("none_bag", itemtype::backpack, 0)};
    inv.ammo = {make_item("9mm", itemtype::stable, 50), make_item("7.62mm", itemtype::stable, 80)};
    inv.melleweapons = {make_item("Knife", itemtype::weapon, 50, weapontype::melee)};
    inv.handguns = {make_item("Pistol", itemtype::weapon, 300, weapontype::handgun)};
    inv.rifles = {make_item("AK", itemtype::weapon, 1200, weapontype::rifle),
                  make_item("M4", itemtype::weapon, 1500, weapontype::rifle)};
    // Shirt and Jeans tie at 120 here, as Boots and Cap do at 150 and 9mm and Knife at 50, so
    // value alone cannot order them.
    inv.tops = {make_item("Shirt", itemtype::top, 120)};
    inv.bottoms = {make_item("Jeans", itemtype::bottom, 120)};
    inv.shoes = {make_item("Boots", itemtype::foot, 150)};
    inv.head = {make_item("Cap", itemtype::head, 150)};
    inv.armor = {make_item("Vest", itemtype::armor, 800)};
    inv.bags = {make_item("Bag", itemtype::backpack, 600)};
    inv.ammo.push_back(make_item("Money", itemtype::stable, 0));
    // The AK starts with a full clip of 30, the count from which the shared-ammunition test works.
    inv.rifles[0]->weapon_prop->ammo = 30;
    inv.rifles[0]->weapon_prop->clipsize = 30;
}

// A stored template "player" with the catalogue, as the stash reader loads it.
inline plat::SceneObject& add_player_template(plat::World& w) {
    plat::SceneObject& t = w.create_template_object("player");
    fill_catalogue(t.add<p_items>());
    w.add_template("player", t);
    return t;
}
