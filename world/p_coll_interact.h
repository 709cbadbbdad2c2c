// A volume around the player: lists the pickups in reach and in sight for the loot dialog,
// collects money on contact, or keeps the enemies nearby for aim assistance.
#pragma once

#include "platform/core/component.h"
#include "platform/core/listeners.h"

#include <vector>

class item_interactable;

class p_coll_interact : public plat::Component, public plat::TriggerListener {
public:
    std::vector<plat::Ref<item_interactable>> inrange;         // in reach and in sight, in order of entry
    std::vector<plat::Ref<plat::SceneObject>> enemies_inrange; // tagged "Enemy", in order of entry
    int all = 0;                  // configured: layers that block the sight line to an item
    bool collect_items = false;   // configured
    bool collect_enemies = false; // configured
    plat::Sound coin_voice;

    void describe(plat::Fields& f) override;
    void on_enable() override;
    void on_update() override;
    void on_trigger_enter(plat::Collider& other) override;
    void on_trigger_exit(plat::Collider& other) override;

private:
    [[nodiscard]] bool on_local_player() const;
    // True when nothing on `all` stands between the main camera and the object.
    [[nodiscard]] bool in_sight(const plat::SceneObject& o) const;
    void collect_money(plat::SceneObject& o);
};
