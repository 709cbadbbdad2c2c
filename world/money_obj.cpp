#include "world/money_obj.h"

PLAT_COMPONENT(money_obj)
