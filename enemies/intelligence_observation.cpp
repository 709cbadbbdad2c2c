#include "enemies/intelligence_observation.h"

#include "combat/stats.h"
#include "enemies/intelligence_navmesh.h"
#include "platform/core/world.h"
#include "platform/physics/collider.h"

#include <algorithm>

PLAT_COMPONENT(intelligence_observation)

namespace {
// The tag is read from the root, so a collider deep inside a player's hierarchy still counts as
// that player.
plat::SceneObject* player_root(plat::Collider& c) {
    plat::SceneObject* r = c.object().root();
    return r->tag == "Player" || r->tag == "otherplayer" ? r : nullptr;
}
} // namespace

void intelligence_observation::describe(plat::Fields& f) {
    f("t", t);
}

// Kept on every peer, though only the host's brains read it: a peer that becomes the host knows
// at once who stands near each zombie.
void intelligence_observation::on_trigger_enter(plat::Collider& other) {
    plat::SceneObject* p = player_root(other);
    if (!p) return;
    if (std::none_of(observed.begin(), observed.end(), [p](const auto& r) { return r.get() == p; }))
        observed.emplace_back(p);
}

void intelligence_observation::on_trigger_exit(plat::Collider& other) {
    if (plat::SceneObject* p = player_root(other)) remove(p);
}

void intelligence_observation::remove(const plat::SceneObject* o) {
    // References whose object is gone are swept out in the same pass.
    std::erase_if(observed, [o](const auto& r) { return r.get() == o || !r; });
}

plat::SceneObject* intelligence_observation::first_living() {
    if (observed.empty()) return nullptr;
    plat::SceneObject* first = observed.front().get();
    const stats* s = first ? first->get<stats>() : nullptr;
    if (s && s->health > 0) return first;
    observed.erase(observed.begin());
    return nullptr;
}
