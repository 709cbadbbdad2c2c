#include "world/item_spawner.h"

PLAT_COMPONENT(item_spawner)
PLAT_COMPONENT(money_mng)
