// The replication component of the character.
#pragma once

#include "platform/core/world.h"

#include <string>

class p_nets_sync : public plat::Component {
public:
    std::string player_name;
};
