// The scoreboard: names, kills and deaths of the active players, one row each, filled whenever it
// is shown. Rows beyond the players are hidden.
#pragma once

#include "platform/core/component.h"
#include "platform/ui/widgets.h"

#include <vector>

class ui_leaderboard : public plat::Component {
public:
    // Configured, of equal length; each text's parent is its row, shown or hidden.
    std::vector<plat::Ref<plat::Text>> player_name;
    std::vector<plat::Ref<plat::Text>> player_kills;
    std::vector<plat::Ref<plat::Text>> player_death;

    void describe(plat::Fields& f) override {
        f("player_name", player_name)("player_kills", player_kills)("player_death", player_death);
    }
    void on_enable() override;
};
