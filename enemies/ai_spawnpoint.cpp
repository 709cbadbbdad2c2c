#include "enemies/ai_spawnpoint.h"

PLAT_COMPONENT(ai_spawnpoint)

void ai_spawnpoint::Activate(int /*player_id*/) {
    ++needed;
}

void ai_spawnpoint::Deactivate() {
    --needed;
}
