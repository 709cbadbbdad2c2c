// The local player's kill and death record: this match's counts, the stored lifetime totals and
// their ratio, and the kill goal whose every fifth kill offers the escape button.
#pragma once

#include "platform/core/component.h"

class KD_mng : public plat::Component {
public:
    static inline plat::Instance<KD_mng> ins;

    int kills = 0;
    int deaths = 0;
    int total_kills = 0;
    int total_deaths = 0;
    float KD = 0;
    int progress_kill = 0;
    int killgoal = 0;                          // configured
    plat::Ref<plat::SceneObject> escapebutton; // configured, optional
    float progress = 0;

    void describe(plat::Fields& f) override { f("killgoal", killgoal)("escapebutton", escapebutton); }
    void on_create() override;

    void load();
    void save();
    void got_a_kill();
    // Also credits 100 coins per death of this match: 100, then 200, then 300 ...
    void died();
    void reset_kills();
    void check_KD();
    [[nodiscard]] float progressive_kills();
};
