#include "flow/g_currentgame.h"

PLAT_COMPONENT(g_currentgame)
PLAT_COMPONENT(g_players_mng)

#include <algorithm>

namespace {
using List = std::vector<plat::Ref<plat::SceneObject>>;
void remove_from(List& l, plat::SceneObject* p) {
    l.erase(std::remove_if(l.begin(), l.end(), [p](const plat::Ref<plat::SceneObject>& r) { return r == p; }),
            l.end());
}
} // namespace

void g_players_mng::add_to_leaderboard(plat::SceneObject* p) {
    if (!p) return;
    if (std::find(active_players.begin(), active_players.end(), p) == active_players.end())
        active_players.emplace_back(p);
}

void g_players_mng::remove_from_leaderboard(plat::SceneObject* p) {
    remove_from(active_players, p);
}

void g_players_mng::playerdied(plat::SceneObject* p) {
    remove_from(ALIVE_players, p);
}
