/*
 * Registers a component holding an item list.
 */
#include "hud/p_quickbar.h"

#include "platform/core/world.h"

PLAT_COMPONENT(p_quickbar)
