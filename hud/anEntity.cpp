#include "hud/anEntity.h"

PLAT_COMPONENT(anEntity)
