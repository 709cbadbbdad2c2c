/*
 * Gathers the renderers once at the start and gives them all one shared colour each frame.
 * Renderers added later are not picked up, and ones that have gone are skipped.
 */
#include "hud/obj_interactabl_anim.h"

#include "platform/core/world.h"
#include "platform/render/camera.h"

PLAT_COMPONENT(obj_interactabl_anim)

void obj_interactabl_anim::on_start() {
    renderr.clear();
    for (plat::Renderer* r : object().get_all_in_children<plat::Renderer>()) renderr.emplace_back(r);
}

void obj_interactabl_anim::on_update() {
    colorC = plat::lerp(plat::Color::white(), plat::Color::green(), plat::ping_pong(world().time(), 1));
    for (const auto& r : renderr)
        if (plat::Renderer* p = r.get()) p->color = colorC;
}
