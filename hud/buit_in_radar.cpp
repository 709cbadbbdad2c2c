/*
 * Keeps a usable centre object in on_update(), adopting the main camera when the present one is
 * missing or destroyed, and paints in on_overlay(). The background is drawn first so that the
 * blips lie on top of it. posx, posy, scalex and scaley are divisors, so the level has to set them
 * to something other than zero.
 */
#include "hud/buit_in_radar.h"

#include "platform/core/world.h"
#include "platform/render/camera.h"
#include "platform/render/screen.h"
#include "platform/ui/overlay.h"

#include <cmath>

PLAT_COMPONENT(buit_in_radar)

void buit_in_radar::describe(plat::Fields& f) {
    f("blip", blip)("radarBG", radarBG)("centerObject", centerObject)("mapScale", mapScale);
    f("tagFilter", tagFilter)("maxDist", maxDist)("posx", posx)("posy", posy)("scalex", scalex);
    f("scaley", scaley)("img_h", img_h)("img_w", img_w);
}

void buit_in_radar::follow_main_camera() {
    const plat::SceneObject* c = centerObject.get();
    if (c && !c->is_destroyed()) return;
    if (plat::Camera* cam = world().service<plat::Screen>().main_camera()) centerObject = cam->object_ptr();
}

void buit_in_radar::on_update() {
    follow_main_camera();
}

void buit_in_radar::on_overlay() {
    const plat::Screen& screen = world().service<plat::Screen>();
    const float H = static_cast<float>(screen.height());
    const float W = static_cast<float>(screen.width());
    plat::Overlay& overlay = world().service<plat::Overlay>();
    overlay.draw_picture({H / posx - img_h, W / posy - img_w, H / scalex, W / scaley}, radarBG);

    const plat::SceneObject* centre = centerObject.get();
    if (!centre || centre->is_destroyed()) {
        if (!said_no_centre_)
            plat::log("buit_in_radar on " + object().name + ": no centre object and no main camera");
        said_no_centre_ = true;
        return;
    }
    // Cleared so that losing the centre again later is logged again, once.
    said_no_centre_ = false;
    const plat::Vec3 c = centre->position();
    const float yaw = centre->euler_angles().y;
    for (const plat::SceneObject* o : world().find_with_tag(tagFilter)) {
        const plat::Vec3 p = o->position();
        const float d = plat::distance(c, p);
        // The yaw is in degrees, hence the conversion there and back. With yaw 0, an object 10
        // units ahead along +z gives 180 - 270 = -90 degrees, so its blip lies straight above the
        // centre; one along +x gives -360 and lies to the right.
        const float bearing = (std::atan2(c.x - p.x, c.z - p.z) * 57.29578f - 270 - yaw) * 0.017453292f;
        if (d > maxDist) continue;
        overlay.draw_picture({d * std::cos(bearing) * mapScale + H / posx,
                              d * std::sin(bearing) * mapScale + W / posy, blip_size, blip_size},
                             blip);
    }
}
