// Weapon handling on the character: every frame the owner's fire and reload input, paced by the
// hand weapon's rate; the line-test shot; and what every copy shows of an attack (the swing, the
// muzzle flash, the bullet, the reload).
//
// Damage is never applied here: a spawn-point zombie's goes to the host ("dmg"), a character's to
// every copy of it ("getdmg").
#include "combat/stats.h"
#include "flow/g_console.h"
#include "flow/g_mang.h"
#include "flow/layers.h"
#include "flow/obj_pool.h"
#include "flow/ui_state.h"
#include "hud/anEntity.h"
#include "hud/ui_ingame.h"
#include "items/p_animevents.h"
#include "items/p_equipment.h"
#include "items/p_items.h"
#include "platform/anim/animator.h"
#include "platform/audio/audio.h"
#include "platform/core/world.h"
#include "platform/input/input.h"
#include "platform/net/net.h"
#include "platform/physics/collider.h"
#include "player/p_cam.h"
#include "player/p_cam_mng.h"
#include "player/p_mover.h"
#include "player/p_pointer.h"
#include "world/p_coll_interact.h"

#include <algorithm>
#include <cmath>
#include <string>

using plat::SceneObject;

namespace {

// Without a game manager or its screen state the answer is false, so no input is acted on.
bool in_game() {
    g_mang* gm = g_mang::instance();
    const ui_state* ui = gm ? gm->ui.get() : nullptr;
    return ui && ui->state == uistate::ingame;
}

// The attacker's number sent along with damage; 0 means the object has no network identity.
int network_id(const SceneObject& o) {
    const plat::NetIdentity* id = o.get<plat::NetIdentity>();
    return id ? id->id : 0;
}

// An effect facing along a hit's normal.
plat::Quat facing(plat::Vec3 normal) {
    return plat::Quat::look_rotation(normal);
}

} // namespace

// The pointer is borrowed from the held item, so fetch it again when needed instead of keeping it
// across frames.
weapon_properties* p_items::hand() const {
    const item_ptr i = hand_item();
    return i ? i->weapon_prop.get() : nullptr;
}

// An item without weapon_prop counts as an empty hand. A result that is not null therefore has
// weapon properties, which reload relies on.
item_ptr p_items::hand_item() const {
    const p_equipment* eq = p_eq ? p_eq.get() : get<p_equipment>();
    if (!eq || !eq->use_slot || !eq->use_slot->weapon_prop) return nullptr;
    return eq->use_slot;
}

// Characters not tagged "Player" only have their pose refreshed, and that goes on whatever screen
// is open. Input is read for the tagged one alone, and only while in game.
void p_items::on_update() {
    if (object().tag != "Player") {
        re_animate();
        return;
    }
    if (!in_game()) return;
    combat_update();
}

void p_items::combat_update() {
    const float dt = world().dt();
    plat::InputDevice& in = world().service<plat::Input>().touch();
    // Takes off a share of 8 * dt each frame: with dt 0.02, a spread of 1.0 becomes 0.84. The cap
    // at 1 matters for frames longer than 0.125 s, which would otherwise push the spread below
    // zero.
    if (cur_spray > 0) cur_spray = cur_spray + (0 - cur_spray) * std::min(1.0f, 8 * dt);
    if (g_console::on(&g_console::devmode) && in.key_down(plat::key::q)) {
        if (rifles.size() > 1)
            inven_weapon.push_back(rifles[1]);
        else
            plat::log("devmode: no second rifle in the catalogue");
    }
    weapon_properties* w = hand();
    if (!w) {
        // Logged once per spell of empty hands, not every frame; the flag is reset as soon as a
        // weapon is held.
        if (!warned_hand_) plat::log("p_items on " + object().name + ": nothing in the hand to attack with");
        warned_hand_ = true;
        return;
    }
    warned_hand_ = false;
    // A line test's result names colliders only for the frame it was made in.
    hit.reset();
    // Runs before the fire button is looked at. An automatic shot clears canacctack, so the button
    // cannot add a second attack in the same frame.
    if (g_console::on(&g_console::auto_shoot)) auto_fire(*w);

    // Weapons with a firerate under 0.3 s keep firing while the button is held; slower ones need a
    // new press, with left alt up. The alt condition belongs to the slower case only.
    const bool fire = w->firerate < 0.3f ? in.button(0) : in.button_down(0) && !in.key(plat::key::left_alt);
    const p_mover* mover = get<p_mover>();
    // The button attacks only while the character is strafing; auto_fire has no such condition.
    if (fire && canacctack && mover && mover->strafing) {
        if (w->type == weapontype::none || w->type == weapontype::melee) {
            if (g_console::on(&g_console::allow_autolock) && enemy_detector) {
                auto& near = enemy_detector->enemies_inrange;
                // References to destroyed enemies must go first, because the front of the list is
                // dereferenced for the camera below.
                if (std::erase_if(near, [](const auto& r) { return !r; }) > 0)
                    plat::log("auto lock: enemies gone from the world dropped from the range list");
                p_cam* cam = nullptr;
                if (plat::Camera* main = plat::Camera::main()) cam = main->get<p_cam>();
                if (!near.empty() && cam) cam->force_rotation(near.front().get());
            }
            if (auto* id = get<plat::NetIdentity>()) id->rpc("play_att", plat::RpcTarget::all);
        } else if (w->ammo <= 0) {
            click();
        } else {
            start_attack(*w);
        }
        // Cleared after an empty click too, so a held button clicks at the weapon's rate and not
        // every frame.
        canacctack = false;
    }

    // firerate is the number of seconds between attacks, and the attack's own frame already
    // counts. With firerate 0.5 and dt 0.25, the timer reads 0.25 in the attack frame and 0.5 in
    // the next, whose end makes the weapon ready again. As canacctack starts false, a new
    // character waits this long before its first attack.
    if (!canacctack) {
        timer += dt;
        if (timer >= w->firerate) {
            canacctack = true;
            timer = 0;
        }
    }

    // A full magazine ignores the key. The stock is looked up by pointer, which works because add
    // puts the catalogue record itself into inven_stable; infinite_stock_ammo waives the need to
    // carry any.
    if (in.key_down(plat::key::r) && is_firearm(w->type) && w->ammo < w->clipsize) {
        const item_ptr stock = finditem(w->ammoname);
        const bool carried =
            stock && std::find(inven_stable.begin(), inven_stable.end(), stock) != inven_stable.end();
        if (carried || g_console::on(&g_console::infinite_stock_ammo)) {
            if (auto* id = get<plat::NetIdentity>()) id->rpc("reload", plat::RpcTarget::all);
        }
    }
}

void p_items::auto_fire(weapon_properties& w) {
    g_mang* gm = g_mang::instance();
    p_cam* cam = gm ? gm->pcam.get() : nullptr;
    if (!cam || !cam->crosshair) return;
    hit = world().service<plat::Physics>().linecast(cam->object().position(), cam->crosshair->position(),
                                                    static_cast<plat::LayerMask>(auto_shoot_detect));
    if (!hit) return;
    // The shooter's own body is never a target.
    if (hit->root().tag == "Player") return;
    // The collider hit may be a limb, so the health is searched for up through its parents.
    const stats* target = hit->object().get_in_parents<stats>();
    // A dead target or a weapon still waiting returns before canacctack is touched, so neither
    // restarts the wait.
    if (!target || target->health <= 0 || !canacctack) return;
    if (w.ammo < 1)
        click();
    else
        start_attack(w);
    canacctack = false;
}

void p_items::start_attack(weapon_properties& w) {
    if (w.hasshootanim) {
        if (Anim) Anim->set_trigger("use");
        return;
    }
    // With no shot clip there is no clip event to fire the shot, so it is called directly on the
    // component beside the animator.
    p_animevents* events = Anim ? Anim->get<p_animevents>() : nullptr;
    if (!events) {
        plat::log("p_items on " + object().name + ": no animation events to fire the shot");
        return;
    }
    events->shoot();
}

void p_items::click() {
    plat::AudioSource* source = get<plat::AudioSource>();
    if (source && !empty_mag_clip.empty()) source->play_one_shot(empty_mag_clip);
}

void p_items::use() {
    weapon_properties* w = hand();
    if (object().tag != "Player" || !w || !w->hasraycast) return;
    if (!g_console::on(&g_console::infinite_ammo)) w->ammo -= 1;
    cur_spray += w->spray;
    if (w->anim) w->anim->set_trigger("shoot");
    p_cam_mng* rig = p_cam_mng::ins.get();
    if (!rig || !rig->crosshair) {
        plat::log("use: no camera rig to shoot from");
        return;
    }
    const auto h = world().service<plat::Physics>().linecast(
        rig->object().position(), rig->crosshair->position(), static_cast<plat::LayerMask>(bullet_decal));
    if (!h) return;
    if (h->root().tag == "Player") return;
    const p_pointer* pointer = get<p_pointer>();
    if (!pointer) pointer = object().get_in_children<p_pointer>();
    const int layer = h->layer();
    if (layer == layers::characters || layer == layers::bodies || layer == layers::enemy_hitboxes) {
        const stats* mine = get<stats>();
        plat::AudioSource* rig_audio = rig->get<plat::AudioSource>();
        if (mine && rig_audio && !mine->hurtsound.empty()) {
            const int n = static_cast<int>(mine->hurtsound.size());
            rig_audio->play_one_shot(mine->hurtsound[static_cast<size_t>(world().random().range(0, n))], 1);
        }
        const bool head = h->tag() == "head";
        auto effect = [&] {
            if (pointer && pointer->hit_effect)
                world().instantiate(*pointer->hit_effect.get(), h->point, facing(h->normal));
        };
        ui_ingame* hud = ui_ingame::instance.get();
        if (layer == 19) {
            const anEntity* e = h->object().get_in_parents<anEntity>();
            g_mang* gm = g_mang::instance();
            plat::NetIdentity* gid = gm ? gm->get<plat::NetIdentity>() : nullptr;
            if (!e || !gid) {
                plat::log(std::string("use: ") +
                          (e ? "no game manager identity" : "the enemy hit has no number") +
                          "; no damage sent");
                return;
            }
            gid->rpc("dmg", plat::RpcTarget::host,
                     {e->identification, w->damage * (head ? 4.0f : 1.0f), network_id(object())});
            effect();
            if (hud) hud->got_a_hit();
            effect();
            return;
        }
        SceneObject& root = h->root();
        const stats* victim = root.get<stats>();
        plat::NetIdentity* vid = root.get<plat::NetIdentity>();
        if (!victim || !vid) {
            plat::log("use: " + root.name + " has no health or identity; no damage sent");
            return;
        }
        if (victim->health <= 0) return;
        vid->rpc("getdmg", plat::RpcTarget::all, {w->damage * (head ? 2.0f : 1.0f), network_id(object())});
        effect();
        if (hud) hud->got_a_hit();
        return;
    }
    obj_pool* pool = obj_pool::ins.get();
    if (!pool || !pointer || pointer->impact_normal.path.empty()) {
        plat::log("use: no pool or no impact mark for a hit on " + h->object().name);
        return;
    }
    const SceneObject* mark = pointer->impact_normal.get();
    pool->instantiate(mark ? mark->name : pointer->impact_normal.path, h->point, facing(h->normal));
}

void p_items::play_att() {
    if (Anim) Anim->set_trigger("use");
}

void p_items::make_muzzle() {
    weapon_properties* w = hand();
    SceneObject* at = w ? w->shootpoint.get() : nullptr;
    obj_pool* pool = obj_pool::ins.get();
    // at is null whenever w is, so testing it first keeps w->effect from being read through a null
    // pointer.
    if (!at || !pool || !w->effect) {
        plat::log("make_muzzle on " + object().name + ": no shoot point, pool or flash");
        return;
    }
    pool->instantiate(w->effect.get()->name, at->position(), at->rotation(), at);
}

void p_items::makebullet(plat::Vec3 dir) {
    // The aim point arrives as a call argument from the owner's copy. A NaN or infinite coordinate
    // would give look_at no usable direction.
    if (!std::isfinite(dir.x) || !std::isfinite(dir.y) || !std::isfinite(dir.z)) {
        plat::log("makebullet on " + object().name + ": an aim point that is not a number; dropped");
        return;
    }
    weapon_properties* w = hand();
    SceneObject* at = w ? w->shootpoint.get() : nullptr;
    obj_pool* pool = obj_pool::ins.get();
    if (!at || !pool) {
        plat::log("makebullet on " + object().name + ": no shoot point or pool");
        return;
    }
    SceneObject* b = pool->instantiate("bullet", at->position(), at->rotation());
    if (!b) return;
    b->set_parent(nullptr);
    // Despite its name, dir is a point in the world, not a direction: the bullet is turned to face
    // it from the shoot point.
    b->look_at(dir);
}

// Starts the animations only; the round count is not changed here. The character's trigger and the
// weapon model's trigger have different names and belong to different animators.
void p_items::reload() {
    if (Anim) Anim->set_trigger("reloade");
    const item_ptr i = hand_item();
    if (!i) return;
    i->weapon_prop->activate_mag(false);
    if (SceneObject* model = i->GO.get()) {
        if (auto* a = model->get<plat::Animator>()) a->set_trigger("reload");
    }
}

// At most one of the four flags is true, and empty hands clear them all. Writing every flag each
// time ensures the previous weapon's pose does not linger.
void p_items::re_animate() {
    if (!Anim) return;
    const weapon_properties* w = hand();
    const weapontype t = w ? w->type : weapontype::none;
    Anim->set_bool("melee", t == weapontype::melee);
    Anim->set_bool("handgun", t == weapontype::handgun);
    Anim->set_bool("rifle", t == weapontype::rifle);
    Anim->set_bool("smg", t == weapontype::smg);
}
