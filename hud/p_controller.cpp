/*
 * Registers an empty component type with the platform.
 */
#include "hud/p_controller.h"

#include "platform/core/world.h"

PLAT_COMPONENT(p_controller)
