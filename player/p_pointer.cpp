/*
 * Registers the component and lists its references under string keys; it has no logic of its own,
 * so other parts read the public fields directly.
 */
#include "player/p_pointer.h"

#include "platform/core/world.h"

PLAT_COMPONENT(p_pointer)

void p_pointer::describe(plat::Fields& f) {
    f("fps_target", fps_target)("tps_target", tps_target)("use_parent", use_parent);
    f("impact_normal", impact_normal)("hit_effect", hit_effect)("melee_behind", melee_behind);
    f("gun_behind", gun_behind)("running_target", running_target)("fpsGO", fpsGO);
    f("PISTOL_lefthand", PISTOL_lefthand)("PISTOL_righthand", PISTOL_righthand);
    f("RIFLE_righthand", RIFLE_righthand)("RIFLE_lefthand", RIFLE_lefthand);
    f("head_parent", head_parent)("top_parent", top_parent);
}
