#include "flow/p_nets_sync.h"

PLAT_COMPONENT(p_nets_sync)
