#include "enemies/active_ai_mng.h"

PLAT_COMPONENT(active_ai_mng)
