/*
 * Sets up the short form of p_nets_sync, which holds just a player name.
 */
#include "flow/player_parts.h"

PLAT_COMPONENT(p_nets_sync)
