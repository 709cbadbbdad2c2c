#include "flow/g_currentgame.h"

PLAT_COMPONENT(g_currentgame)
PLAT_COMPONENT(g_players_mng)
