// A character's score on the scoreboard; it keeps its character on the match's list of active
// players while it is enabled.
#pragma once

#include "platform/core/component.h"

class p_score : public plat::Component {
public:
    int kill = 0;
    int death = 0;

    void on_enable() override;
    void on_disable() override;
    // On the local character: this match's kills and deaths.
    void refresh();
};
