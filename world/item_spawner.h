// Managers that share the game manager's network identity. Their behaviour comes with the world
// items, the money pickups and the networked enemies; here they only register.
#pragma once

#include "platform/core/world.h"

class item_spawner : public plat::Component {
public:
    static inline plat::Instance<item_spawner> instance;
    void on_create() override { instance = this; }
};

class money_mng : public plat::Component {
public:
    static inline plat::Instance<money_mng> ins;
    void on_create() override { ins = this; }
};
