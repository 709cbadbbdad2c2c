// The replication component of the character, as far as the game manager and the health component
// touch it. Its full behaviour comes with replication.
#pragma once

#include "platform/core/world.h"

#include <string>

class p_nets_sync : public plat::Component {
public:
    std::string player_name;
};
