/*
 * Counts kills and deaths twice, for the current run and as lifetime totals kept in the
 * preferences. Each kill or death raises both, saves the totals and lets check_KD refresh the
 * ratio and the button. load must come before the first save, or the stored totals would be
 * overwritten.
 */
#include "flow/KD_mng.h"

#include "flow/g_mang.h"
#include "platform/core/world.h"
#include "platform/prefs/prefs.h"

#include <string>

PLAT_COMPONENT(KD_mng)

void KD_mng::on_create() {
    ins = this;
    load();
}

void KD_mng::load() {
    plat::Prefs& prefs = world().service<plat::Prefs>();
    total_kills = prefs.get_int("p_kills");
    total_deaths = prefs.get_int("p_deaths");
    // A negative total can only come from a damaged store; it would also break the ratio.
    if (total_kills < 0 || total_deaths < 0) {
        plat::log("KD_mng: stored totals " + std::to_string(total_kills) + " kills, " +
                  std::to_string(total_deaths) + " deaths are not counts; starting from 0");
        if (total_kills < 0) total_kills = 0;
        if (total_deaths < 0) total_deaths = 0;
    }
    check_KD();
}

void KD_mng::save() {
    plat::Prefs& prefs = world().service<plat::Prefs>();
    prefs.set_int("p_kills", total_kills);
    prefs.set_int("p_deaths", total_deaths);
}

void KD_mng::got_a_kill() {
    ++kills;
    ++progress_kill;
    ++total_kills;
    save();
    check_KD();
}

void KD_mng::died() {
    ++deaths;
    ++total_deaths;
    save();
    check_KD();
    // deaths already includes this one, so the first death pays 100 coins and the second 200.
    if (g_mang* gm = g_mang::instance())
        gm->coins += deaths * 100;
    else
        plat::log("KD_mng: no game manager to credit the death's coins to");
}

// Lifetime totals and progress_kill are left alone.
void KD_mng::reset_kills() {
    kills = 0;
    deaths = 0;
}

void KD_mng::check_KD() {
    KD = total_deaths == 0 ? static_cast<float>(total_kills) : static_cast<float>(total_kills / total_deaths);
    plat::SceneObject* button = escapebutton.get();
    if (!button) return;
    // The button shows at 5, 10, 15 kills; the test against 0 keeps it hidden before the first
    // kill.
    if (kills != 0 && kills % 5 == 0) {
        button->set_active(true);
        progress_kill = 0;
        killgoal += 5;
    } else {
        button->set_active(false);
    }
}

float KD_mng::progressive_kills() {
    // The casts keep the fraction: 2 kills toward a goal of 5 give 0.4.
    progress = static_cast<float>(progress_kill) / static_cast<float>(killgoal);
    return progress;
}
