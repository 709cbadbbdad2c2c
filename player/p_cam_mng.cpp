/*
 * Picks a framing on each update and eases the distance, sideways offset and height of the p_camv2
 * on this object, and the camera's field of view, toward it. The p_camv2 uses those values in its
 * late update. Without a live local player only the animator's running flag is cleared, and the
 * framing holds still.
 */
#include "player/p_cam_mng.h"

#include "flow/g_mang.h"
#include "platform/anim/animator.h"
#include "platform/core/world.h"
#include "platform/input/input.h"
#include "player/p_cam.h"
#include "player/p_camv2.h"
#include "player/p_mover.h"
#include "player/screen_state.h"

PLAT_COMPONENT(p_cam_mng)

void p_cam_mng::describe(plat::Fields& f) {
    f("def_distance", def_distance)("run_distance", run_distance)("def_height", def_height);
    f("run_height", run_height)("FOV", FOV)("running_FOV", running_FOV)("Def_ight_offset", Def_ight_offset);
    f("Run_right_offset", Run_right_offset)("extra_cam", extra_cam)("smoothness", smoothness);
    f("crosshair", crosshair)("maincam", maincam);
}

void p_cam_mng::on_update() {
    plat::Animator* cam_anim = maincam ? maincam->get<plat::Animator>() : nullptr;
    const g_mang* gm = g_mang::instance();
    plat::SceneObject* player = gm ? gm->player.get() : nullptr;
    if (!player || player->is_destroyed()) {
        if (cam_anim) cam_anim->set_bool("running", false);
        return;
    }
    p_camv2* rig = get<p_camv2>();
    if (rig) rig->aimpoint = player;
    const p_mover* mover = player->get<p_mover>();
    // A player without a mover counts as strafing, which gives the default framing and no running
    // animation.
    const bool strafing = !mover || mover->strafing;
    if (cam_anim) cam_anim->set_bool("running", !strafing);

    // The toggle comes before isfps is read, so the new view's framing is chosen in the same
    // frame.
    p_cam* view = main_p_cam();
    if (view && screen_state() == uistate::ingame &&
        world().service<plat::Input>().touch().key_down(plat::key::v))
        view->toggle_mode();
    const bool first_person = view && view->isfps;

    const bool running = !strafing && extra_cam && !first_person;
    const float dt = world().dt();
    const float distance = first_person ? view->def_distance : running ? run_distance : def_distance;
    const float side = first_person ? 0 : running ? Run_right_offset : Def_ight_offset;
    const float height = first_person ? view->def_height : running ? run_height : def_height;
    if (rig) {
        // Each smoothed value needs its own junk slot, since smooth_damp keeps that value's
        // velocity there between frames.
        rig->distance = plat::smooth_damp(rig->distance, distance, junk[0], smoothness, dt);
        rig->offset.x = plat::smooth_damp(rig->offset.x, side, junk[1], smoothness, dt);
    }
    if (maincam)
        maincam->field_of_view =
            plat::smooth_damp(maincam->field_of_view, running ? running_FOV : FOV, junk[2], smoothness, dt);
    if (rig) rig->height = plat::smooth_damp(rig->height, height, junk[3], smoothness, dt);
}

void p_cam_mng::recoil(float amount) {
    // A new kick replaces what is left of the last one instead of adding to it. p_camv2 decays it
    // before use: 2 at dt 0.02 is applied as 1.92.
    if (p_camv2* rig = get<p_camv2>())
        rig->recoil_factor = amount;
    else
        plat::log("p_cam_mng.recoil: no p_camv2 on " + object().name);
}
