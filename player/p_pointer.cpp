#include "player/p_pointer.h"

PLAT_COMPONENT(p_pointer)
