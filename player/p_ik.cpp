/*
 * Feeds the animator a look-at weight and a point measured from the hierarchy's root object.
 */
#include "player/p_ik.h"

#include "platform/core/world.h"

PLAT_COMPONENT(p_ik)

void p_ik::on_ik(int /*layer*/) {
    if (!anim) return;
    const plat::SceneObject* character = object().root();
    anim->set_look_at_weight(weight);
    anim->set_look_at_position(character->position() + offset);
}
