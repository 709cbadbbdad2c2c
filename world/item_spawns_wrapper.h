// The shared record of the world items: which catalogue item lies at which spawn point, and which
// points are emptied. The host keeps it and sends it as JSON.
#pragma once

#include "platform/core/fields.h"

#include <vector>

struct item_spawns_wrapper {
    std::vector<int> points_and_itemid; // index: point id; value: universalid of its item
    std::vector<bool> spawned;          // index: point id; true once its item was taken

    void describe(plat::Fields& f) { f("points_and_itemid", points_and_itemid)("spawned", spawned); }
};
