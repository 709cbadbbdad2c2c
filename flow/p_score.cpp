/*
 * Enters the character in the match's leaderboard while enabled and copies the local kill and
 * death totals on request.
 */
#include "flow/p_score.h"

#include "flow/KD_mng.h"
#include "flow/g_currentgame.h"
#include "platform/core/world.h"

PLAT_COMPONENT(p_score)

void p_score::on_enable() {
    if (g_players_mng* pm = g_players_mng::ins.get()) pm->add_to_leaderboard(&object());
}

void p_score::on_disable() {
    if (g_players_mng* pm = g_players_mng::ins.get()) pm->remove_from_leaderboard(&object());
}

void p_score::refresh() {
    // Other characters' scores come with their replicated records; the local totals would
    // overwrite them.
    if (object().tag != "Player") return;
    KD_mng* kd = KD_mng::ins.get();
    if (!kd) {
        plat::log("p_score: no kill/death record to refresh from");
        return;
    }
    kill = kd->kills;
    death = kd->deaths;
}
