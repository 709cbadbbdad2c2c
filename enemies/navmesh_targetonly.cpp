#include "enemies/navmesh_targetonly.h"

PLAT_COMPONENT(navmesh_targetonly)
