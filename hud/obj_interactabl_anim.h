// A pulsing highlight for things the player can use: every renderer under the object blends from
// white to green and back every 2 s.
#pragma once

#include "platform/core/component.h"
#include "platform/fwd.h"

#include <vector>

class obj_interactabl_anim : public plat::Component {
public:
    std::vector<plat::Ref<plat::Renderer>> renderr; // gathered when first active
    plat::Color colorC;

    void on_start() override;
    void on_update() override;
};
