// The level's money: each money object hides on every peer once a player collects it, and pays
// only that player. The host decides who collects it, and keeps what it decided for later joiners.
// It shares the game manager's network identity.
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

    // The local player collects money a, if the host still has it for them.
    void claim(int a);
    // Remote calls. To the host: a player asks for money a.
    void take_money(int a);
    // From the host to all, buffered: money a is gone, and actor `taker` is paid for it.
    void took_this(int a, int taker);

    [[nodiscard]] bool taken(int a) const;

private:
    [[nodiscard]] bool known(int a, const char* what) const;
    std::vector<bool> taken_; // by money id
};
