// The two player lists the match counts: the active players (characters whose score component is
// enabled) and the alive ones (characters that entered the match and have not died).
#pragma once

#include "platform/core/component.h"

#include <vector>

class g_players_mng : public plat::Component {
public:
    static inline plat::Instance<g_players_mng> ins;

    std::vector<plat::Ref<plat::SceneObject>> active_players;
    std::vector<plat::Ref<plat::SceneObject>> ALIVE_players;

    void on_create() override { ins = this; }
    void on_update() override;

    // The score component of a character joins and leaves the scoreboard list; each at most once.
    void add_to_leaderboard(plat::SceneObject* p);
    void remove_from_leaderboard(plat::SceneObject* p);
    // A character died: it is no longer alive in the match.
    void playerdied(plat::SceneObject* p);

    [[nodiscard]] bool is_active(const plat::SceneObject* p) const;
    [[nodiscard]] bool is_alive(const plat::SceneObject* p) const;
};
