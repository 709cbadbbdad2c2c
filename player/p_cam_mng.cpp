#include "player/p_cam_mng.h"

PLAT_COMPONENT(p_cam_mng)
