/*
 * Registers an empty component type with the platform.
 */
#include "hud/def.h"

#include "platform/core/world.h"

PLAT_COMPONENT(def)
