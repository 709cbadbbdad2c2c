#include "hud/p_controller.h"

PLAT_COMPONENT(p_controller)
