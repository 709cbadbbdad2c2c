/*
 * Fills the scoreboard once each time it is enabled, pairing row i with the i-th active player;
 * changes made while it is shown wait for the next time.
 */
#include "flow/ui_leaderboard.h"

#include "flow/g_players_mng.h"
#include "flow/p_nets_sync.h"
#include "flow/p_score.h"
#include "platform/core/world.h"

#include <algorithm>
#include <string>

PLAT_COMPONENT(ui_leaderboard)

namespace {
void show(const plat::Ref<plat::Text>& t, bool on, const std::string& text) {
    plat::Text* w = t.get();
    if (!w) return;
    if (plat::SceneObject* row = w->object().parent()) row->set_active(on);
    if (on) w->text = text;
}
} // namespace

void ui_leaderboard::on_enable() {
    const g_players_mng* pm = g_players_mng::ins.get();
    const size_t players = pm ? pm->active_players.size() : 0;
    // The shortest column sets the limit, as one index is used for all three: lengths 10, 10 and 8
    // give 8 rows.
    const size_t rows = std::min({player_name.size(), player_kills.size(), player_death.size()});
    if (rows != player_name.size() || rows != player_kills.size() || rows != player_death.size())
        plat::log("ui_leaderboard: the name, kill and death columns differ in length; " +
                  std::to_string(rows) + " rows shown");
    for (size_t i = 0; i < rows; ++i) {
        // Without a g_players_mng the count is 0, so pm is not followed here. A reference that has
        // gone empty hides its row and leaves a gap.
        const plat::SceneObject* p = i < players ? pm->active_players[i].get() : nullptr;
        const p_nets_sync* sync = p ? p->get<p_nets_sync>() : nullptr;
        const p_score* score = p ? p->get<p_score>() : nullptr;
        const bool on = p != nullptr;
        show(player_name[i], on, sync ? sync->player_name : "");
        show(player_kills[i], on, std::to_string(score ? score->kill : 0));
        show(player_death[i], on, std::to_string(score ? score->death : 0));
    }
}
