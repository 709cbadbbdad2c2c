// The inventory screen. Only the redraw the screen state machine calls is here so far; the screen
// itself comes with the inventory screen's own work.
#pragma once

#include "platform/core/world.h"

class ui_inventory : public plat::Component {
public:
    void draw() {}
};
