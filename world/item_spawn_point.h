// One place of the level where a world item lies. Each peer makes its own copy of the item while
// its own player is near, and the point is emptied for good once the host gives its item to anyone.
#pragma once

#include "items/item.h"
#include "platform/core/component.h"
#include "platform/core/listeners.h"

class item_spawn_point : public plat::Component, public plat::TriggerListener {
public:
    item_ptr goal; // the item this point shows
    bool hasspawned = false;
    bool removed_point = false;
    int noticed = 0;
    int id = 0; // index in the spawner's list, given when the spawner is enabled
    plat::Ref<plat::SceneObject> spawned_GO;

    static void operations(plat::Ops<item_spawn_point>& o);
    void on_enable() override;
    void on_update() override;
    void on_trigger_enter(plat::Collider& other) override;
    void on_trigger_exit(plat::Collider& other) override;

    void spawnitem();
    void removeitem();
    // The point shows `g` from now on; a copy made of another item is made again.
    void show(const item_ptr& g);

private:
    // The local player is inside, and whether its copy was tried since it came: a player may come
    // before the match runs, and the point shows its item once it does.
    bool near_ = false;
    bool tried_ = false;
    void try_spawn();
};
