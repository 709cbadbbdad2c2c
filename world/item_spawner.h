// The level's world items: the points, the catalogue they draw from (weighted by rarity), and the
// shared record of what lies where. The host keeps the record; it shares the game manager's
// network identity, so the remote calls below come through that one identity.
#pragma once

#include "items/item.h"
#include "platform/core/component.h"
#include "platform/net/types.h"
#include "world/item_spawns_wrapper.h"

#include <map>
#include <string>
#include <vector>

class item_spawn_point;

class item_spawner : public plat::Component {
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

    [[nodiscard]] item_ptr request_goal();
    [[nodiscard]] item_ptr finditem(const std::string& name) const;
    void refresh();
    void load();

    // Remote calls.
    void assign_item_to(int p, int k);
    void point_removed(int p);
    void update_itempoints(const std::string& json);

    // Sends a call through the shared identity; false (logged) when there is none.
    bool send(const char* op, plat::RpcTarget target, const plat::Args& args, bool buffered = false);
    // The point with this id, or null (logged) when the id is outside the list.
    [[nodiscard]] item_spawn_point* point(int p, const char* what) const;
    [[nodiscard]] item_ptr catalogue(int k) const;

private:
    // Points take the goals and emptied flags of a record, for the entries it covers.
    void apply(const item_spawns_wrapper& record);
};
