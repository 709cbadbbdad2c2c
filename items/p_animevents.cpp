#include "items/p_animevents.h"

#include "enemies/intelligence_navmesh.h"
#include "platform/audio/audio.h"
#include "platform/physics/physics.h"
#include "player/p_mover.h"

PLAT_COMPONENT(p_animevents)

namespace {
const plat::Sound* pick(plat::World& w, const std::vector<plat::Sound>& clips) {
    if (clips.empty()) return nullptr;
    return &clips[static_cast<size_t>(w.random().range(0, static_cast<int>(clips.size())))];
}
} // namespace

void p_animevents::describe(plat::Fields& f) {
    f("footstepsound", footstepsound)("sound_vol", sound_vol)("attacksound", attacksound);
    f("footlayers", footlayers)("iszombie", iszombie);
}

void p_animevents::operations(plat::Ops<p_animevents>& o) {
    // Animation events: local calls from the model's clips.
    o("playfootstep", &p_animevents::playfootstep)("attack_ai",
                                                   &p_animevents::attack_ai)("roar", &p_animevents::roar);
    o("execute_jump", &p_animevents::execute_jump);
}

void p_animevents::playfootstep() {
    if (!world().service<plat::Physics>().raycast(object().position() + plat::Vec3(0, 0.1f, 0), {0, -1, 0},
                                                  1.8f, static_cast<plat::LayerMask>(footlayers)))
        return;
    plat::AudioSource* audio = get<plat::AudioSource>();
    const plat::Sound* s = pick(world(), footstepsound);
    if (iszombie && audio && s) audio->play_one_shot(*s, sound_vol);
}

void p_animevents::attack_ai() {
    // The wave zombie's brain sits on the model's parent.
    plat::SceneObject* parent = object().parent();
    if (intelligence_navmesh* brain = parent ? parent->get<intelligence_navmesh>() : nullptr)
        brain->hit_target();
}

void p_animevents::roar() {
    plat::AudioSource* audio = get<plat::AudioSource>();
    if (const plat::Sound* s = pick(world(), attacksound); audio && s) audio->play_one_shot(*s);
}

void p_animevents::execute_jump() {
    if (p_mover* mover = object().get_in_parents<p_mover>())
        mover->execute_jump();
    else
        plat::log("execute_jump on " + object().name + ": no p_mover above it");
}
