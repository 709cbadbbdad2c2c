#include "hud/p_ammocache.h"

PLAT_COMPONENT(p_ammocache)
