#include "player/p_cam.h"

PLAT_COMPONENT(p_cam)
