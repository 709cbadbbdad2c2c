// The level's money: each money object hides on every peer once a player collects it. It shares
// the game manager's network identity.
#pragma once

#include "platform/core/component.h"

#include <vector>

class money_mng : public plat::Component {
public:
    static inline plat::Instance<money_mng> ins;

    std::vector<plat::Ref<plat::SceneObject>> spawns; // not used
    std::vector<plat::Ref<plat::SceneObject>> points; // configured: index = money id

    void describe(plat::Fields& f) override { f("spawns", spawns)("points", points); }
    static void operations(plat::Ops<money_mng>& o);
    void on_create() override { ins = this; }

    void took_this(int a);
};
