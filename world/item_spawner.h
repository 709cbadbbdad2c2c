// The level's world items: the points, the catalogue they draw from (weighted by rarity), and the
// shared record of what lies where. The host keeps the record and decides every take: a player
// asks, and the host empties the point for everyone and names who gets its item, so an item is
// taken once. It shares the game manager's network identity, so the remote calls below come
// through that one identity.
#pragma once

#include "items/item.h"
#include "platform/core/component.h"
#include "platform/core/listeners.h"
#include "platform/net/types.h"
#include "world/item_spawns_wrapper.h"
#include "world/pickup_claim.h"

#include <map>
#include <string>
#include <vector>

class item_spawn_point;

class item_spawner : public plat::Component, public plat::NetListener {
public:
    static inline plat::Instance<item_spawner> instance;

    std::string all_data;                                 // the last JSON of wrap this peer made
    item_list allitems;                                   // the catalogue; index = universalid
    item_list spawning_items;                             // each spawnable item `rarity` times
    std::vector<plat::Ref<item_spawn_point>> spawnpoints; // configured; a point's id is its index
    item_spawns_wrapper wrap;                             // the shared record; level data at first
    float time_since_level_started = 0;
    bool FRESH_LOAD = false; // configured: build both item lists from the catalogue at start
    std::map<int, std::vector<int>> appointments;

    void describe(plat::Fields& f) override;
    static void operations(plat::Ops<item_spawner>& o);
    void on_create() override { instance = this; }
    void on_enable() override;
    void on_start() override;
    // Draws and takes sent to a host that left may never have been answered: the new host puts
    // its own draws in the record, the others ask it again.
    void on_host_changed(int new_host) override;

    [[nodiscard]] item_ptr request_goal();
    [[nodiscard]] item_ptr finditem(const std::string& name) const;
    void refresh();
    void load();

    // The local player takes the item point p shows here, if the host still has it for them.
    void claim(const item_spawn_point& p, const pickup_claim& how);

    // Remote calls. To the host: a point's first draw, and a player asking for what it sees.
    void assign_item_to(int p, int k);
    void take_point(int p, int k);
    // From the host to all: point p is emptied and actor `taker` gets item k.
    void point_removed(int p, int taker, int k);
    // From the host to the others, buffered: its whole record.
    void update_itempoints(const std::string& json);

    // Sends a call through the shared identity; false (logged) when there is none.
    bool send(const char* op, plat::RpcTarget target, const plat::Args& args, bool buffered = false);
    // The point with this id, or null (logged) when the id is outside the list.
    [[nodiscard]] item_spawn_point* point(int p, const char* what) const;
    [[nodiscard]] item_ptr catalogue(int k) const;

private:
    // Points take the goals and emptied flags of a record, for the entries it covers. An entry
    // that names no item leaves a draw of this peer waiting for the host's answer, if asked to.
    void apply(const item_spawns_wrapper& record, bool keep_draws);
    // The host sends its record to the others; kept for later joiners when it changed.
    void send_record(bool changed);
    // A point still waiting for its first draw: the record names no item there, and it is not emptied.
    [[nodiscard]] bool waits(int p) const;
    std::map<int, pickup_claim> claims_; // this peer's takes the host has not answered, by point
};
