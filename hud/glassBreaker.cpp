/*
 * Turns the first collision into a single break: hides the pane, spawns the pieces as its child,
 * plays a sound and schedules Destroy(). The pane object has to outlive the break because it
 * carries both the pieces and the sound source.
 */
#include "hud/glassBreaker.h"

#include "platform/audio/audio.h"
#include "platform/core/world.h"
#include "platform/physics/collider.h"
#include "platform/render/camera.h"

PLAT_COMPONENT(glassBreaker)

void glassBreaker::on_collision(const plat::Collision&) {
    if (broken_) return;
    broken_ = true;
    plat::SceneObject& pane = object();
    if (auto* r = pane.get<plat::Renderer>()) r->set_enabled(false);
    if (auto* box = pane.get<plat::BoxCollider>()) box->set_enabled(false);

    if (const plat::SceneObject* tpl = brokenGlass.get()) {
        if (plat::SceneObject* pieces = world().instantiate(*tpl, pane.position(), pane.rotation(), &pane))
            pieces->local_scale = pane.local_scale;
    } else {
        plat::log("glassBreaker on " + pane.name + ": no broken glass template");
    }

    if (breakSounds.empty()) {
        plat::log("glassBreaker on " + pane.name + ": no break sounds");
    } else {
        auto& source = pane.add<plat::AudioSource>();
        const int n = static_cast<int>(breakSounds.size());
        source.clip = breakSounds[static_cast<size_t>(world().random().range(0, n))];
        source.play();
    }
    // Scheduled even when there were no pieces or sounds, so a broken pane still goes away.
    world().invoke(*this, "Destroy", pieces_last);
}

void glassBreaker::Destroy() {
    world().destroy(object_ptr());
}
