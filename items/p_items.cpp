#include "items/p_items.h"

#include "flow/g_console.h"
#include "flow/g_currentgame.h"
#include "flow/g_mang.h"
#include "items/item_chooser.h"
#include "items/p_equipment.h"
#include "platform/core/world.h"
#include "platform/net/net.h"
#include "platform/physics/rigidbody.h"
#include "world/p_coll_interact.h"

#include <algorithm>

PLAT_COMPONENT(p_items)

using plat::SceneObject;

void p_items::describe(plat::Fields& f) {
    f("nullitems", nullitems)("melleweapons", melleweapons)("handguns", handguns)("rifles", rifles);
    f("ammo", ammo)("head", head)("tops", tops)("bottoms", bottoms)("shoes", shoes)("armor", armor);
    f("bags", bags)("cap", cap);
    f("Anim", Anim)("bullet_decal", bullet_decal)("damage_detector", damage_detector);
    f("auto_shoot_detect", auto_shoot_detect)("enemy_detector", enemy_detector);
    f("enemy_detector_combat", enemy_detector_combat)("auto_hitter", auto_hitter)("bulet", bulet);
    f("empty_mag_clip", empty_mag_clip);
}

void p_items::operations(plat::Ops<p_items>& o) {
    // Bound to controls in the level data.
    o("dropitem", &p_items::dropitem)("getextraitems", &p_items::getextraitems);
    // What the owner's attacks show on every copy; nobody else may make them.
    o.remote("play_att", &p_items::play_att, plat::From::owner);
    o.remote("make_muzzle", &p_items::make_muzzle, plat::From::owner);
    o.remote("makebullet", &p_items::makebullet, plat::From::owner);
    o.remote("reload", &p_items::reload, plat::From::owner);
}

void p_items::on_create() {
    // The catalogue is numbered, and the weapon list emptied, before anything is added: the game
    // manager loads the next-life purchases right after creating the character, before its first
    // frame, and those must neither meet an unnumbered catalogue nor be emptied away.
    initialise();
    inven_weapon.clear();
}

void p_items::on_start() {
    // Cached for later frames. Code that may run before this, such as add and hand_item, looks the
    // component up itself when p_eq is still empty.
    p_eq = get<p_equipment>();
}

// Null entries are left out here, so the loops over allitems can dereference without a test. The
// numbers are written into the same records the category lists point to.
void p_items::initialise() {
    item_list joined;
    for (const item_list* l : {&nullitems, &ammo, &melleweapons, &handguns, &rifles, &tops, &bottoms, &shoes,
                               &head, &armor, &bags})
        for (const item_ptr& i : *l)
            if (i) joined.push_back(i);
    // Stability makes the numbering repeatable: equal prices keep the order of the lists above.
    // Values 50, 0, 50 in list order get the numbers 1, 0, 2. Adding an item or changing a price
    // shifts the numbers, so a stored number fits only an unchanged catalogue.
    std::stable_sort(joined.begin(), joined.end(),
                     [](const item_ptr& a, const item_ptr& b) { return a->value < b->value; });
    allitems = std::move(joined);
    for (size_t i = 0; i < allitems.size(); ++i) allitems[i]->universalid = static_cast<int>(i);
    inventory.clear();
}

// Returns the first match in price order, so of two records with one name the cheaper is found.
// Callers must handle null for an unknown name.
item_ptr p_items::finditem(const std::string& name) const {
    for (const item_ptr& i : allitems)
        if (i->name == name) return i;
    return nullptr;
}

// Compares pointers, not names or numbers: a separate record of the same item does not count as
// held.
static bool holds(const item_list& l, const item_ptr& t) {
    return std::find(l.begin(), l.end(), t) != l.end();
}

static bool is_wearable(itemtype t) {
    return t == itemtype::head || t == itemtype::top || t == itemtype::bottom || t == itemtype::foot ||
           t == itemtype::armor;
}

// from_catalogue is true for additions by name. Only then is a weapon's passive_GO shown,
// automatic equipping tried, or a first stack set to its starting quantity; an addition by pointer
// keeps the record as it was handed in.
void p_items::add(const item_ptr& t, bool from_catalogue) {
    if (is_wearable(t->type)) {
        inven_wearable.push_back(holds(inven_wearable, t) ? item::it(*t) : t);
    } else if (t->type == itemtype::weapon) {
        // The first one carried is the given record itself. When that record is already in the
        // list, item::it supplies the entry instead, so the same pointer is not listed twice.
        inven_weapon.push_back(holds(inven_weapon, t) ? item::it(*t) : t);
        if (!from_catalogue) return;
        if (t->weapon_prop && t->weapon_prop->passive_GO) t->weapon_prop->passive_GO->set_active(true);
        if (g_console::on(&g_console::auto_equip)) {
            // Purchases can be loaded before on_start has set p_eq, hence the direct lookup.
            p_equipment* eq = p_eq ? p_eq.get() : get<p_equipment>();
            // An empty hand slot is bare hands too.
            if (eq && (!eq->use_slot || eq->use_slot->name == "none_hands")) eq->equip_this(t);
        }
    } else if (t->type == itemtype::stable) {
        if (!holds(inven_stable, t)) {
            if (from_catalogue) t->quantity = 10;
            inven_stable.push_back(t);
        } else {
            // Stackables keep one entry per record and grow by quantity. Adding one by name twice
            // gives 10, then 20.
            t->quantity += 10;
        }
    }
    // Kinds equipment and backpack go into no list.
}

void p_items::addthisitem(const std::string& a) {
    item_ptr t = finditem(a);
    if (!t) {
        plat::log("addthisitem: no item named \"" + a + "\" in the catalogue");
        return;
    }
    add(t, true);
}

void p_items::addthisitem(const item_ptr& t) {
    if (!t) return;
    add(t, false);
}

static bool remove_first(item_list& l, int id, bool hide_holster) {
    for (auto it = l.begin(); it != l.end(); ++it) {
        // Equipped entries are skipped, so with one equipped and one spare under the same number
        // it is the spare that goes.
        if ((*it)->universalid != id || (*it)->isequipped) continue;
        // Undoes what add did when the weapon came from the catalogue: the holstered model must
        // not stay visible after the weapon is gone.
        if (hide_holster && (*it)->weapon_prop && (*it)->weapon_prop->passive_GO)
            (*it)->weapon_prop->passive_GO->set_active(false);
        l.erase(it);
        return true;
    }
    return false;
}

// Stops at the first list that gives up an entry, so one call removes at most one.
void p_items::removethisitem(int id) {
    if (remove_first(inven_wearable, id, false)) return;
    if (remove_first(inven_weapon, id, true)) return;
    remove_first(inven_stable, id, false);
}

static bool holds_unequipped(const item_list& l, int id) {
    return std::any_of(l.begin(), l.end(),
                       [id](const item_ptr& i) { return i->universalid == id && !i->isequipped; });
}

void p_items::dropitem(int uid) {
    if (uid < 0 || uid >= static_cast<int>(allitems.size())) {
        plat::log("dropitem: no item numbered " + std::to_string(uid));
        return;
    }
    const std::string name = allitems[static_cast<size_t>(uid)]->name;
    // The pickup is made only for an item that leaves the inventory, and the item leaves only
    // once its pickup exists: a drop never copies nor loses an item.
    if (!holds_unequipped(inven_wearable, uid) && !holds_unequipped(inven_weapon, uid) &&
        !holds_unequipped(inven_stable, uid)) {
        plat::log("dropitem: " + name + " is not carried, or only equipped: nothing dropped");
        return;
    }
    SceneObject& me = object();
    SceneObject* drop = world().service<plat::Net>().instantiate(
        "items/" + name, me.position() + plat::Vec3{0, 2, 0}, me.rotation(), plat::NetScope::room);
    if (!drop) {
        plat::log("dropitem: the pickup of " + name + " could not be made: " + name + " stays carried");
        return;
    }
    if (auto* body = drop->get_in_children<plat::Rigidbody>()) body->add_force(me.forward() * 250.0f);
    removethisitem(uid);
}

// Carried weapons come first, so the caller gets the carried record with its own state. Otherwise
// the catalogue record is returned, which means a result that is not null does not prove the item
// is carried.
item_ptr p_items::get_from_inventory(int id) const {
    for (const item_ptr& i : inven_weapon)
        if (i->universalid == id) return i;
    if (id < 0 || id >= static_cast<int>(allitems.size())) return nullptr;
    return allitems[static_cast<size_t>(id)];
}

// Gives the quantity of the first entry with that name, not a sum over entries; stackables are
// looked through first.
int p_items::get_quantity_of(const std::string& name) const {
    for (const item_list* l : {&inven_stable, &inven_wearable, &inven_weapon})
        for (const item_ptr& i : *l)
            if (i->name == name) return i->quantity;
    return 0;
}

// Looks at weapons only: a carried wearable or stackable answers false.
bool p_items::has_item(const std::string& name) const {
    return std::any_of(inven_weapon.begin(), inven_weapon.end(),
                       [&](const item_ptr& i) { return i->name == name; });
}

void p_items::saveitems() {
    if (inven_wearable.empty() && inven_weapon.empty() && inven_stable.empty()) return;
    g_mang* gm = g_mang::instance();
    item_chooser* stash = gm ? gm->item_choose.get() : nullptr;
    if (!stash) {
        plat::log("saveitems: no stash to keep the items in");
        return;
    }
    for (const item_ptr& i : inven_wearable) stash->options.push_back(i);
    for (const item_ptr& i : inven_weapon) stash->options.push_back(i);
    for (const item_ptr& i : inven_stable) {
        // Money is turned into coins instead of being stashed: an entry with quantity 30 adds 30
        // coins.
        if (i->name == "Money")
            gm->coins += i->quantity;
        else
            stash->options.push_back(i);
    }
}

void p_items::load_cache_items() {
    g_currentgame* game = g_currentgame::ins.get();
    if (!game) return;
    // The numbers index this character's catalogue, so initialise must have run. A number out of
    // range is logged and skipped, and the rest still load.
    for (int n : game->item_cache) {
        if (n < 0 || n >= static_cast<int>(allitems.size())) {
            plat::log("load_cache_items: no item numbered " + std::to_string(n));
            continue;
        }
        addthisitem(allitems[static_cast<size_t>(n)]->name);
    }
    // Emptied so that a second call does not hand out the same items again.
    game->item_cache.clear();
}

void p_items::getextraitems() {
    g_mang* gm = g_mang::instance();
    item_chooser* stash = gm ? gm->item_choose.get() : nullptr;
    if (!stash) return;
    if (stash->taking.empty()) return;
    for (const item_ptr& i : stash->taking) addthisitem(i->name);
    stash->taking.clear();
    // They are carried now, and leave the stored stash: a later read (the shop's listing) must
    // not offer them again, nor the end of the game store them twice.
    stash->save();
}
