// Parts of the character that the game manager touches when it spawns one: the replication and
// score components. Their full behaviour comes with replication and the kill/death record.
#pragma once

#include "platform/core/world.h"

#include <string>

class p_nets_sync : public plat::Component {
public:
    std::string player_name;
};

class p_score : public plat::Component {
public:
    int kills = 0;
    int deaths = 0;
    // Copies this match's kills and deaths onto the character.
    void refresh() {}
};
