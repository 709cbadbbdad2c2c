/*
 * Turns a calibre's exact name into a fixed index in all, so the configured order must match the
 * tests below.
 */
#include "items/ammo_cache.h"

#include "platform/core/world.h"

PLAT_COMPONENT(ammo_cache)

plat::Picture ammo_cache::geticon(const std::string& name) const {
    size_t i;
    if (name == "45 ACP")
        i = 0;
    else if (name == "9mm")
        i = 1;
    else if (name == "7.62mm")
        i = 2;
    else
        return {};
    // Too short a list is logged; an unknown name is not.
    if (i >= all.size()) {
        plat::log("ammo_cache holds " + std::to_string(all.size()) + " pictures, no picture for " + name);
        return {};
    }
    return all[i];
}
