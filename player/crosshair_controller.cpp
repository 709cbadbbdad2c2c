#include "player/crosshair_controller.h"

PLAT_COMPONENT(crosshair_controller)
