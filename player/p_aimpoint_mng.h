// Moves an aim point to the offset of the weapon named in its table.
#pragma once

#include "items/item.h"
#include "platform/core/component.h"
#include "platform/core/registry.h"

#include <vector>

class p_aimpoint_mng : public plat::Component {
public:
    std::vector<aim_manager> aims; // configured; ids filled in by refresh()
    plat::Vec3 normaloffset;       // the offset last applied

    void describe(plat::Fields& f) override { f("aims", aims); }
    static void operations(plat::Ops<p_aimpoint_mng>& o) {
        o("refresh", &p_aimpoint_mng::refresh)("do_your_thing", &p_aimpoint_mng::do_your_thing);
    }

    // Numbers the table's entries from the local player's catalogue.
    void refresh();
    // Moves this object to the offset of the entry numbered `id`; nothing for an unknown id.
    void do_your_thing(int id);
};
