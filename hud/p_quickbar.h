// The quick bar of a character: kept as data; adding to it does nothing.
#pragma once

#include "items/item.h"
#include "platform/core/component.h"

class p_quickbar : public plat::Component {
public:
    item_list quick_bar;

    void add() {}
};
