// Sizes the cells of a grid so that a given number of columns and rows fills its container.
#pragma once

#include "platform/core/component.h"

class grid_size_mng : public plat::Component {
public:
    float gridwidth = 0;  // configured: columns
    float gridheight = 0; // configured: rows

    void describe(plat::Fields& f) override { f("gridwidth", gridwidth)("gridheight", gridheight); }
    void on_enable() override;
};
