#include "hud/p_quickbar.h"

PLAT_COMPONENT(p_quickbar)
