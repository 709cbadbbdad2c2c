#include "player/p_mover.h"

PLAT_COMPONENT(p_mover)
