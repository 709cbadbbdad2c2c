// The list of nearby pickups. Only the singleton is here so far; the list comes with interaction.
#pragma once

#include "platform/core/world.h"

class interactable_display : public plat::Component {
public:
    static inline plat::Instance<interactable_display> ins;
    void on_create() override { ins = this; }
};
