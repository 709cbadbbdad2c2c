/*
 * Registers a component that stores counts and an item list.
 */
#include "hud/p_ammocache.h"

#include "platform/core/world.h"

PLAT_COMPONENT(p_ammocache)
