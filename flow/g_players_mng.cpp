/*
 * Keeps the lists by which g_currentgame judges a match: the host counts active_players, and each
 * peer looks up its own character in both. Entries are compared by the object they refer to, and
 * on_update drops destroyed characters from the alive list only.
 */
#include "flow/g_players_mng.h"

#include "platform/core/world.h"

#include <algorithm>

PLAT_COMPONENT(g_players_mng)

namespace {
using List = std::vector<plat::Ref<plat::SceneObject>>;
// Callers rule out null first, since a null pointer would match every empty reference and erase
// those entries.
void remove_from(List& l, const plat::SceneObject* p) {
    l.erase(std::remove_if(l.begin(), l.end(),
                           [p](const plat::Ref<plat::SceneObject>& r) { return r.get() == p; }),
            l.end());
}
bool holds(const List& l, const plat::SceneObject* p) {
    // Null is never held, even when a list contains empty references, so a peer without a
    // character counts as not alive.
    return p && std::any_of(l.begin(), l.end(),
                            [p](const plat::Ref<plat::SceneObject>& r) { return r.get() == p; });
}
} // namespace

void g_players_mng::on_update() {
    // A character destroyed without dying (its peer left, a new match) is no longer alive.
    ALIVE_players.erase(
        std::remove_if(ALIVE_players.begin(), ALIVE_players.end(),
                       [](const plat::Ref<plat::SceneObject>& r) { return !r || r->is_destroyed(); }),
        ALIVE_players.end());
}

void g_players_mng::add_to_leaderboard(plat::SceneObject* p) {
    if (!p) return;
    if (!holds(active_players, p)) active_players.emplace_back(p);
}

void g_players_mng::remove_from_leaderboard(plat::SceneObject* p) {
    if (p) remove_from(active_players, p);
}

void g_players_mng::playerdied(plat::SceneObject* p) {
    if (p) remove_from(ALIVE_players, p);
}

bool g_players_mng::is_active(const plat::SceneObject* p) const {
    return holds(active_players, p);
}

bool g_players_mng::is_alive(const plat::SceneObject* p) const {
    return holds(ALIVE_players, p);
}
