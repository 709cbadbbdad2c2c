// Pictures of the three calibres, on the game manager's object.
#pragma once

#include "platform/core/component.h"

#include <string>
#include <vector>

class ammo_cache : public plat::Component {
public:
    std::vector<plat::Picture> all; // configured: "45 ACP", "9mm", "7.62mm"

    void describe(plat::Fields& f) override { f("all", all); }
    // The calibre's picture, or an empty one for any other name.
    [[nodiscard]] plat::Picture geticon(const std::string& name) const;
};
