#include "hud/ui_inventory.h"

PLAT_COMPONENT(ui_inventory)
