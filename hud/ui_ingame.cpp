/*
 * Each frame this reads the local character, the camera and the console switches, and moves or
 * toggles the screen elements to match. on_update resolves the character and the camera first,
 * since either may be null, and every later step checks for the one it needs. update_crosshair
 * leaves the spread values in the component's fields, and manage_crosshair turns them into arm
 * positions. The feedback methods stand outside this loop: they act when called, by switching the
 * prompt or by spawning a popup under this object.
 */
#include "hud/ui_ingame.h"

#include "flow/g_console.h"
#include "flow/g_currentgame.h"
#include "flow/g_mang.h"
#include "flow/p_nets_sync.h"
#include "items/p_equipment.h"
#include "items/p_items.h"
#include "platform/anim/animator.h"
#include "platform/core/world.h"
#include "platform/physics/physics.h"
#include "platform/render/camera.h"
#include "platform/render/screen.h"
#include "platform/ui/layout.h"
#include "platform/ui/widgets.h"
#include "player/crosshair_controller.h"
#include "player/p_cam_mng.h"
#include "player/p_mover.h"

PLAT_COMPONENT(ui_ingame)

using plat::SceneObject;
using plat::Vec3;

namespace {
// A missing equipment component, an empty use slot and an item without weapon properties all give
// none. Any other result therefore proves that the whole chain down to weapon_prop is non-null,
// which update_crosshair relies on.
weapontype held_type(const SceneObject& me) {
    const auto* eq = me.get<p_equipment>();
    if (!eq || !eq->use_slot || !eq->use_slot->weapon_prop) return weapontype::none;
    return eq->use_slot->weapon_prop->type;
}

// The rig's camera, or the screen's main one while the rig has none.
const plat::Camera* main_camera() {
    if (const p_cam_mng* rig = p_cam_mng::ins.get())
        if (const plat::Camera* c = rig->maincam.get()) return c;
    return plat::Camera::main();
}

void show(const plat::Ref<SceneObject>& o, bool on) {
    if (SceneObject* s = o.get()) s->set_active(on);
}
} // namespace

void ui_ingame::describe(plat::Fields& f) {
    f("interactbutton", interactbutton)("interact_text", interact_text)("hiteffect", hiteffect);
    f("ui_hit", ui_hit)("reward_template", reward_template)("coin_collector", coin_collector);
    f("crosshair", crosshair)("ammoOBJ", ammoOBJ)("enemy_hp", enemy_hp)("enemy", enemy);
    f("crosshairpoints", crosshairpoints)("crosshair_base_spread", crosshair_base_spread);
    f("name_texts", name_texts)("name_offset", name_offset)("name_blocking_layers", name_blocking_layers);
    f("players_alive", players_alive);
}

void ui_ingame::on_update() {
    // The in-game screen can show before a character exists (and after it is gone): what reads the
    // character waits for one.
    const g_mang* gm = g_mang::instance();
    const SceneObject* me = gm ? gm->player.get() : nullptr;
    // The reference can still yield an object already marked destroyed; from here on that counts
    // as having no character.
    if (me && me->is_destroyed()) me = nullptr;
    const plat::Camera* cam = main_camera();

    // Called without a character too, because the crosshair is shown regardless while its switch
    // is off.
    update_crosshair(me);
    if (me && cam && g_console::on(&g_console::show_pointers)) update_tags(*me, *cam);

    const g_players_mng* pm = g_players_mng::ins.get();
    // Signed on purpose: with no players the limit below is -1 and every marker hides, where an
    // unsigned 0 - 1 would wrap and show them all.
    const long players = pm ? static_cast<long>(pm->active_players.size()) : 0;
    // One entry is discounted for the local player: with 4 active players, markers 0, 1 and 2 show
    // and the rest hide.
    for (size_t i = 0; i < players_alive.size(); ++i)
        show(players_alive[i], static_cast<long>(i) < players - 1);

    if (cam && g_console::on(&g_console::recoil_crosshair))
        if (const crosshair_controller* aim = crosshair_controller::ins.get(); aim && crosshair)
            plat::ui_place_at(*crosshair, cam->world_to_screen(aim->object().position()));

    if (cam && enemy_hp) {
        // A ray through the centre of the view, 40 units long and tested against the enemy mask
        // only. The panel is visible just while it hits something.
        const plat::CameraRay ray = cam->viewport_ray({0.5f, 0.5f, 0});
        const auto hit = world().service<plat::Physics>().raycast(ray.origin, ray.direction, 40,
                                                                  static_cast<plat::LayerMask>(enemy));
        enemy_hp->set_active(hit.has_value());
    }

    // Without a character the ammunition panel keeps the state it had.
    if (me) {
        const weapontype t = held_type(*me);
        show(ammoOBJ, t != weapontype::none && t != weapontype::melee);
    }
}

void ui_ingame::update_crosshair(const SceneObject* me) {
    // With the switch off the crosshair stays visible and its arms remain where they were last
    // placed.
    if (!g_console::on(&g_console::show_crosshair)) {
        show(crosshair, true);
        return;
    }
    if (!me) return;
    const auto* mover = me->get<p_mover>();
    // With the switch on, the crosshair needs both a strafing character and a weapon in the use
    // slot.
    if (!mover || !mover->strafing) {
        show(crosshair, false);
        return;
    }
    if (held_type(*me) == weapontype::none) {
        show(crosshair, false);
        return;
    }
    show(crosshair, true);
    const auto* inv = me->get<p_items>();
    // Both fields must be set before manage_crosshair, which takes its input from them and not
    // from arguments.
    spread = inv ? inv->cur_spray : 0;
    // held_type was not none, so no pointer in this chain can be null.
    base_weapon_spread = me->get<p_equipment>()->use_slot->weapon_prop->crosshair_offset;
    manage_crosshair();
}

void ui_ingame::update_tags(const SceneObject& me, const plat::Camera& cam) {
    const g_players_mng* pm = g_players_mng::ins.get();
    const size_t players = pm ? pm->active_players.size() : 0;
    const bool see_through = g_console::on(&g_console::show_see_through);
    const bool names = g_console::on(&g_console::show_player_names);
    plat::Physics& physics = world().service<plat::Physics>();
    // Tags and players pair up by index: tag i belongs to active_players[i]. Tags beyond the list,
    // and the one at the local player's own index, are hidden.
    for (size_t i = 0; i < name_texts.size(); ++i) {
        plat::Text* tag = name_texts[i].get();
        if (!tag) continue;
        SceneObject& tag_obj = tag->object();
        const SceneObject* other = i < players ? pm->active_players[i].get() : nullptr;
        if (!other || other->is_destroyed() || other == &me) {
            tag_obj.set_active(false);
            continue;
        }
        const Vec3 at = other->position();
        plat::ui_place_at(tag_obj, cam.world_to_screen(at + name_offset));
        const Vec3 v = cam.world_to_viewport(at);
        // The point must lie in front of the camera (z above 0) and inside the unit square. The
        // test is on the player's position, not on the raised tag. Written as a negated range, it
        // also hides the tag when a coordinate is NaN.
        if (!(v.z > 0 && v.x >= 0 && v.x < 1 && v.y >= 0 && v.y < 1)) {
            tag_obj.set_active(false);
            continue;
        }
        // Both ends are raised by name_offset, so the line runs from tag height to tag height.
        // With see-through on, the cast is skipped altogether.
        if (!see_through && physics.linecast(me.position() + name_offset, at + name_offset,
                                             static_cast<plat::LayerMask>(name_blocking_layers))) {
            tag_obj.set_active(false);
            continue;
        }
        tag_obj.set_active(true);
        const auto* sync = other->get<p_nets_sync>();
        // With names switched off the tag stays active but holds a blank.
        tag->text = names ? (sync ? sync->player_name : "") : " ";
    }
}

void ui_ingame::manage_crosshair() {
    // For example, spread 2, base 10 and weapon offset 5 give s = 8 + 10 + 5 = 23, so the bottom
    // arm sits at y = -43 and the top one at y = 43. The rows below must keep the index order of
    // crosshairpoints.
    const float s = spread * 4 + crosshair_base_spread + base_weapon_spread;
    const Vec3 arms[4] = {{0, -20 - s, 0}, {0, 20 + s, 0}, {20 + s, 0, 0}, {-20 - s, 0, 0}};
    for (size_t i = 0; i < crosshairpoints.size(); ++i)
        if (plat::Rect* r = crosshairpoints[i].get()) r->set_local_position(arms[i]);
}

void ui_ingame::caninteract(bool q, const std::string& v, const std::string& name) {
    show(interactbutton, q);
    if (plat::Text* t = interact_text.get()) {
        t->object().set_active(q);
        t->text = v + " " + name;
    }
}

// Every call makes a new copy, so two quick hits give two popups. No handle to the copy is kept
// here; what only names the template in the log.
void ui_ingame::spawn_here(const plat::Template& t, const char* what) {
    const SceneObject* tpl = t.get();
    if (!tpl) return plat::log(std::string("ui_ingame: no ") + what + " template");
    SceneObject* copy = world().instantiate(*tpl, Vec3{}, plat::Quat::identity());
    if (copy) copy->set_parent(object_ptr(), false);
}

void ui_ingame::got_a_hit() {
    spawn_here(ui_hit, "ui_hit");
}

void ui_ingame::get_hit() {
    spawn_here(hiteffect, "hiteffect");
}

// The popup and the counter play even when there is no game manager; only the credit depends on
// it.
void ui_ingame::getrewarded() {
    spawn_here(reward_template, "reward_template");
    if (plat::Animator* a = coin_collector.get()) a->set_trigger("t");
    if (g_mang* gm = g_mang::instance())
        gm->coins += 100;
    else
        plat::log("getrewarded: no game manager to credit");
}
