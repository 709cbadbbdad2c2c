// A proximity detector of the character, as far as weapons read it: what is in range. Interaction
// and pickup come with their own part.
#pragma once

#include "platform/core/world.h"

#include <vector>

class p_coll_interact : public plat::Component {
public:
    std::vector<plat::Ref<plat::SceneObject>> enemies_inrange;
};
