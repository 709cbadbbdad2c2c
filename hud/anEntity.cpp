/*
 * Registers a component that stores one integer and describes it.
 */
#include "hud/anEntity.h"

#include "platform/core/world.h"

PLAT_COMPONENT(anEntity)
