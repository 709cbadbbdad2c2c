// One money object of the level: collected on contact, hidden for all by the money manager.
#pragma once

#include "platform/core/component.h"

class money_obj : public plat::Component {
public:
    int id = 0; // configured: its index in the manager's points

    void describe(plat::Fields& f) override { f("id", id); }
};
