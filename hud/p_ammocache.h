// Counts of the three ammunition colours and a list of collected items, kept as data only.
#pragma once

#include "items/item.h"
#include "platform/core/component.h"

class p_ammocache : public plat::Component {
public:
    int blueammo = 0;
    int brownammo = 0;
    int orangeammo = 0;
    item_list collectables;

    void describe(plat::Fields& f) override {
        f("blueammo", blueammo)("brownammo", brownammo)("orangeammo", orangeammo);
    }
};
