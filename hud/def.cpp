#include "hud/def.h"

PLAT_COMPONENT(def)
