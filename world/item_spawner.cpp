#include "world/item_spawner.h"

#include "items/p_items.h"
#include "platform/core/world.h"
#include "platform/json/json.h"
#include "platform/net/net.h"
#include "world/item_spawn_point.h"

#include <algorithm>

PLAT_COMPONENT(item_spawner)

void item_spawner::describe(plat::Fields& f) {
    f("allitems", allitems)("spawning_items", spawning_items)("spawnpoints", spawnpoints)("wrap", wrap);
    f("FRESH_LOAD", FRESH_LOAD);
}

void item_spawner::operations(plat::Ops<item_spawner>& o) {
    o.remote("assign_item_to", &item_spawner::assign_item_to, plat::From::anyone);
    o.remote("take_point", &item_spawner::take_point, plat::From::anyone);
    o.remote("point_removed", &item_spawner::point_removed, plat::From::host);
    o.remote("update_itempoints", &item_spawner::update_itempoints, plat::From::host);
    o("refresh", &item_spawner::refresh)("load", &item_spawner::load);
}

namespace {
// "none" and the empty name are no item: a point whose record names one draws on the first visit.
bool names_item(const item_ptr& i) {
    return i && !i->name.empty() && i->name != "none";
}
bool host_here(plat::World& w) {
    return w.service<plat::Net>().is_host();
}
} // namespace

void item_spawner::on_enable() {
    for (size_t i = 0; i < spawnpoints.size(); ++i)
        if (item_spawn_point* p = spawnpoints[i].get()) p->id = static_cast<int>(i);
    // The record has one entry per point: a shorter one from the level would let a pickup write
    // past its end.
    const size_t n = spawnpoints.size();
    if (wrap.points_and_itemid.size() != n || wrap.spawned.size() != n) {
        plat::log("item_spawner: the level's record has " + std::to_string(wrap.points_and_itemid.size()) +
                  " items and " + std::to_string(wrap.spawned.size()) + " flags for " + std::to_string(n) +
                  " points; fitted to the points");
        // Added entries mean item 0, not taken. With five points and three entries, points 3 and 4
        // get these values and the first three keep theirs; surplus entries are cut off.
        wrap.points_and_itemid.resize(n, 0);
        wrap.spawned.resize(n, false);
    }
    // apply() finds items through allitems, so the lists have to be built before a record is
    // applied.
    if (FRESH_LOAD) load();
    for (const auto& [k, v] : appointments) {
        std::string line = "appointment " + std::to_string(k) + ":";
        for (int x : v) line += " " + std::to_string(x);
        plat::log(line);
    }
}

void item_spawner::on_start() {
    // Every peer starts from the level's record, as if the host had sent it: points the level
    // assigns show the same item everywhere; the others draw one on the first visit.
    apply(wrap, false);
}

void item_spawner::on_host_changed(int /*new_host*/) {
    const bool host = host_here(world());
    bool adopted = false;
    for (size_t i = 0; i < spawnpoints.size() && i < wrap.points_and_itemid.size(); ++i) {
        const item_spawn_point* sp = spawnpoints[i].get();
        const int p = static_cast<int>(i);
        // A point that shows an item the record does not name shows this peer's own draw.
        if (!sp || !waits(p) || !names_item(sp->goal)) continue;
        if (host) {
            wrap.points_and_itemid[i] = sp->goal->universalid;
            adopted = true;
        } else {
            send("assign_item_to", plat::RpcTarget::host, {p, sp->goal->universalid});
        }
    }
    if (adopted) send_record(true);
    // The host answers its own take at once, which ends the claim: the points are read first.
    std::vector<int> asked;
    for (const auto& [p, how] : claims_) asked.push_back(p);
    for (const int p : asked) {
        const item_spawn_point* sp = point(p, "item_spawner");
        if (sp && names_item(sp->goal)) send("take_point", plat::RpcTarget::host, {p, sp->goal->universalid});
    }
}

// Takes the catalogue from the player template, so no live player is needed. The weighted list is
// emptied first, otherwise a second load would add every item's entries again. If the template has
// no catalogue, allitems stays as it was but the weighted list is empty, and request_goal() then
// gives null.
void item_spawner::load() {
    spawning_items.clear();
    plat::SceneObject* t = world().load_template("PlayerV");
    p_items* inv = t ? t->get<p_items>() : nullptr;
    if (!inv) {
        plat::log("item_spawner: no catalogue in the template PlayerV; nothing to spawn");
        return;
    }
    inv->initialise();
    allitems = inv->allitems;
    // The number of entries is the weight: rarities 3 and 1 give four entries, three of them the
    // first item. A higher rarity therefore means a more common item, and zero or less keeps it
    // out of the draw.
    for (const item_ptr& i : allitems)
        if (i && i->spawnable)
            for (int n = 0; n < i->rarity; ++n) spawning_items.push_back(i);
}

// Draws one entry of the weighted list. An empty list has no valid index, so the result is null
// and the point stays empty.
item_ptr item_spawner::request_goal() {
    if (spawning_items.empty()) return nullptr;
    const int n = static_cast<int>(spawning_items.size());
    return spawning_items[static_cast<size_t>(world().random().range(0, n))];
}

// If two items share a name, the first in catalogue order is returned; null when none matches.
item_ptr item_spawner::finditem(const std::string& name) const {
    for (const item_ptr& i : allitems)
        if (i && i->name == name) return i;
    return nullptr;
}

// Takes away this peer's copies only. Goals, removed_point flags and the shared record stay, so
// emptied points remain empty.
void item_spawner::refresh() {
    time_since_level_started = 0;
    appointments.clear();
    for (const auto& p : spawnpoints)
        if (p) p->removeitem();
}

bool item_spawner::send(const char* op, plat::RpcTarget target, const plat::Args& args, bool buffered) {
    auto* id = get<plat::NetIdentity>();
    if (!id) {
        plat::log(std::string("item_spawner: no network identity to send ") + op);
        return false;
    }
    return id->rpc(op, target, args, buffered);
}

// The id can come from another peer, so it is checked before it indexes anything. on_enable() fits
// both arrays of wrap to spawnpoints, so an id that passes here is valid for them too.
item_spawn_point* item_spawner::point(int p, const char* what) const {
    if (p < 0 || p >= static_cast<int>(spawnpoints.size())) {
        plat::log(std::string(what) + ": no item point " + std::to_string(p) + "; dropped");
        return nullptr;
    }
    item_spawn_point* sp = spawnpoints[static_cast<size_t>(p)].get();
    if (!sp) plat::log(std::string(what) + ": item point " + std::to_string(p) + " is missing; dropped");
    return sp;
}

// Null for an id outside the catalogue; callers must test the result before they use it as a goal
// they mean to keep.
item_ptr item_spawner::catalogue(int k) const {
    if (k < 0 || k >= static_cast<int>(allitems.size())) return nullptr;
    return allitems[static_cast<size_t>(k)];
}

bool item_spawner::waits(int p) const {
    const auto i = static_cast<size_t>(p);
    return !wrap.spawned[i] && !names_item(catalogue(wrap.points_and_itemid[i]));
}

void item_spawner::send_record(bool changed) {
    all_data = plat::json::write(wrap);
    send("update_itempoints", plat::RpcTarget::others, {all_data}, changed);
}

void item_spawner::assign_item_to(int p, int k) {
    if (!host_here(world())) {
        plat::log("assign_item_to: this peer is not the host; dropped");
        return;
    }
    item_spawn_point* sp = point(p, "assign_item_to");
    if (!sp) return;
    item_ptr it = catalogue(k);
    if (!it) {
        plat::log("assign_item_to: no catalogue item " + std::to_string(k) + "; dropped");
        return;
    }
    // The first draw stands; a later one (a guest that had not heard of it yet) would swap what
    // every peer shows.
    const bool accepted =
        waits(p) && std::find(spawning_items.begin(), spawning_items.end(), it) != spawning_items.end();
    if (accepted) {
        wrap.points_and_itemid[static_cast<size_t>(p)] = k;
        sp->show(it);
    } else {
        plat::log("assign_item_to: point " + std::to_string(p) + " keeps its item; " + it->name +
                  " from actor " + std::to_string(world().service<plat::Net>().sender()) + " refused");
    }
    // Either way the sender hears the record, and shows what it names.
    send_record(accepted);
}

void item_spawner::claim(const item_spawn_point& p, const pickup_claim& how) {
    if (!names_item(p.goal)) return;
    claims_[p.id] = how;
    send("take_point", plat::RpcTarget::host, {p.id, p.goal->universalid});
}

void item_spawner::take_point(int p, int k) {
    if (!host_here(world())) {
        plat::log("take_point: this peer is not the host; dropped");
        return;
    }
    item_spawn_point* sp = point(p, "take_point");
    if (!sp) return;
    item_ptr seen = catalogue(k);
    const int taker = world().service<plat::Net>().sender();
    const auto i = static_cast<size_t>(p);
    if (!names_item(seen)) {
        plat::log("take_point: no catalogue item " + std::to_string(k) + "; dropped");
        return;
    }
    if (wrap.spawned[i]) {
        plat::log("take_point: point " + std::to_string(p) + " is empty already; actor " +
                  std::to_string(taker) + " gets nothing");
        return;
    }
    if (waits(p)) {
        // The taker's draw never reached this host (it went to one that left): it stands now.
        assign_item_to(p, k);
        if (waits(p)) return;
    } else if (wrap.points_and_itemid[i] != k) {
        plat::log("take_point: actor " + std::to_string(taker) + " sees " + seen->name + " at point " +
                  std::to_string(p) + ", which holds " + catalogue(wrap.points_and_itemid[i])->name +
                  "; nothing taken");
        send_record(false);
        return;
    }
    send("point_removed", plat::RpcTarget::all, {p, taker, k});
}

void item_spawner::point_removed(int p, int taker, int k) {
    item_spawn_point* sp = point(p, "point_removed");
    if (!sp) return;
    item_ptr it = catalogue(k);
    if (!it) {
        plat::log("point_removed: no catalogue item " + std::to_string(k) + "; dropped");
        return;
    }
    const auto i = static_cast<size_t>(p);
    const bool fresh = !wrap.spawned[i];
    sp->removed_point = true;
    wrap.spawned[i] = true;
    wrap.points_and_itemid[i] = k;
    sp->removeitem();
    sp->goal = catalogue(0);
    pickup_claim how;
    if (auto c = claims_.find(p); c != claims_.end()) {
        how = c->second;
        claims_.erase(c);
    }
    if (fresh && taker == world().service<plat::Net>().actor()) hand_over(it->name, how);
    if (host_here(world())) send_record(true);
}

void item_spawner::update_itempoints(const std::string& json) {
    item_spawns_wrapper record;
    std::string error;
    if (!plat::json::read(json, record, &error)) {
        plat::log("update_itempoints: a record that does not read (" + error + "); dropped");
        return;
    }
    apply(record, true);
    // Entries the record covers replace ours; a shorter record leaves the rest as it was.
    for (size_t i = 0; i < wrap.points_and_itemid.size() && i < record.points_and_itemid.size(); ++i)
        if (catalogue(record.points_and_itemid[i])) wrap.points_and_itemid[i] = record.points_and_itemid[i];
    for (size_t i = 0; i < wrap.spawned.size() && i < record.spawned.size(); ++i)
        wrap.spawned[i] = record.spawned[i];
}

void item_spawner::apply(const item_spawns_wrapper& record, bool keep_draws) {
    const size_t n = spawnpoints.size();
    if (record.points_and_itemid.size() > n || record.spawned.size() > n)
        plat::log("item_spawner: a record for more than the " + std::to_string(n) +
                  " points; the rest is ignored");
    for (size_t i = 0; i < n && i < record.spawned.size(); ++i)
        if (item_spawn_point* sp = spawnpoints[i].get()) {
            sp->removed_point = record.spawned[i];
            if (sp->removed_point) sp->removeitem();
        }
    for (size_t i = 0; i < n && i < record.points_and_itemid.size(); ++i) {
        item_spawn_point* sp = spawnpoints[i].get();
        if (!sp) continue;
        const int k = record.points_and_itemid[i];
        item_ptr it = catalogue(k);
        if (!it) {
            plat::log("item_spawner: no catalogue item " + std::to_string(k) + " for point " +
                      std::to_string(i) + "; its item stays");
            continue;
        }
        if (keep_draws && !names_item(it) && names_item(sp->goal)) continue;
        sp->show(it);
    }
}
