/*
 * Registers the money_obj component, whose id is sent with took_this.
 */
#include "world/money_obj.h"

#include "platform/core/world.h"

PLAT_COMPONENT(money_obj)
