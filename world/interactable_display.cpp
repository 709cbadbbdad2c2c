#include "world/interactable_display.h"

PLAT_COMPONENT(interactable_display)
