#include "enemies/intelligence_navmesh.h"

PLAT_COMPONENT(intelligence_navmesh)
