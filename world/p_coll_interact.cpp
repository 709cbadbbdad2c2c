#include "world/p_coll_interact.h"

PLAT_COMPONENT(p_coll_interact)
