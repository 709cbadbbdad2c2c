/*
 * Registers item and weapon fields by name, makes the carried copy of an item and switches its
 * models on and off. A copy from it() has its own count and equipped mark but points at the same
 * weapon data and scene model as its source. Loading, refilling or drawing through one record
 * therefore shows in the others.
 */
#include "items/item.h"

#include "platform/core/scene_object.h"

bool is_firearm(weapontype t) {
    return t == weapontype::handgun || t == weapontype::rifle || t == weapontype::smg;
}

void weapon_properties::describe(plat::Fields& f) {
    f("damage", damage)("ammo", ammo)("maxammo", maxammo)("clipsize", clipsize)("anim", anim);
    f("ammoname", ammoname)("firerate", firerate)("cam_shake", cam_shake)("spray", spray);
    f("crosshair_offset", crosshair_offset)("type", type)("offset", offset)("zoomed_pos", zoomed_pos);
    f("shootpoint", shootpoint)("bulletpoint", bulletpoint)("passive_GO", passive_GO)("mag", mag);
    f("stock_mag", stock_mag)("effect", effect)("hasshootanim", hasshootanim)("hasraycast", hasraycast);
    f("hasbullet", hasbullet)("hascollider", hascollider)("collider", collider);
}

void weapon_properties::activate_mag(bool t) {
    if (!mag) return;
    // With no spare magazine bound, the one in the weapon still switches alone.
    mag->set_active(t);
    if (stock_mag) stock_mag->set_active(!t);
}

void item::describe(plat::Fields& f) {
    f("name", name)("universalid", universalid)("quantity", quantity)("type", type)("isequipped", isequipped);
    f("icon", icon)("vector_icon", vector_icon)("spawnable", spawnable)("rarity", rarity);
    f("purchasable", purchasable)("sellable", sellable)("value", value)("weapon_prop", weapon_prop);
    f("usesound", usesound)("GO", GO);
}

std::shared_ptr<item> item::it(const item& a) {
    // Fields not listed below keep their defaults, so a field added to item must be added here too
    // if copies are to carry it.
    auto c = std::make_shared<item>();
    c->name = a.name;
    c->universalid = a.universalid;
    c->quantity = a.quantity;
    c->type = a.type;
    c->icon = a.icon;
    c->vector_icon = a.vector_icon;
    c->weapon_prop = a.weapon_prop;
    c->usesound = a.usesound;
    c->GO = a.GO;
    c->isequipped = false;
    return c;
}

void item::activate(bool t) {
    // The holstered model shows when the held one is hidden. Either may be absent and the other
    // still switches.
    if (weapon_prop && weapon_prop->passive_GO) weapon_prop->passive_GO->set_active(!t);
    if (GO) GO->set_active(t);
}
