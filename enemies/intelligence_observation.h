// The zombie's observation volume: the players near it, in order of entry.
#pragma once

#include "platform/core/component.h"
#include "platform/core/listeners.h"

#include <vector>

class intelligence_navmesh;

class intelligence_observation : public plat::Component, public plat::TriggerListener {
public:
    std::vector<plat::Ref<plat::SceneObject>> observed; // root objects of players, no duplicates
    plat::Ref<intelligence_navmesh> t;                  // configured; not read

    void describe(plat::Fields& f) override;
    void on_trigger_enter(plat::Collider& other) override;
    void on_trigger_exit(plat::Collider& other) override;

    void remove(const plat::SceneObject* o);
    // One entry examined per call: the first observed player if it lives; a gone or dead first
    // entry leaves the list instead, and null is returned.
    plat::SceneObject* first_living();
};
