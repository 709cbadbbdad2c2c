#include "items/p_animevents.h"

#include "enemies/intelligence_navmesh.h"
#include "enemies/navmesh_targetonly.h"
#include "flow/g_console.h"
#include "flow/g_mang.h"
#include "items/p_equipment.h"
#include "items/p_items.h"
#include "platform/anim/animator.h"
#include "platform/audio/audio.h"
#include "platform/core/world.h"
#include "platform/net/net.h"
#include "platform/physics/physics.h"
#include "player/cam_col.h"
#include "player/crosshair_controller.h"
#include "player/p_cam_mng.h"
#include "player/p_mover.h"

#include <string>

PLAT_COMPONENT(p_animevents)

namespace {
// Returns a pointer into clips, good only while that list is unchanged, or null for an empty list.
// The index needs range() to leave out its upper bound: three clips give 0, 1 or 2.
const plat::Sound* pick(plat::World& w, const std::vector<plat::Sound>& clips) {
    if (clips.empty()) return nullptr;
    return &clips[static_cast<size_t>(w.random().range(0, static_cast<int>(clips.size())))];
}
} // namespace

void p_animevents::describe(plat::Fields& f) {
    f("footstepsound", footstepsound)("platormfootstepsound", platormfootstepsound)("metal_sound",
                                                                                    metal_sound);
    f("sound_vol", sound_vol)("reloadsound", reloadsound)("attacksound", attacksound);
    f("footlayers", footlayers)("equpiments", equpiments)("items", items)("iszombie", iszombie);
}

// Clips find these handlers by the quoted names, so renaming one here means changing the clips as
// well.
void p_animevents::operations(plat::Ops<p_animevents>& o) {
    // Animation events: local calls from the model's clips.
    o("shoot", &p_animevents::shoot)("put_ammo", &p_animevents::put_ammo)("melle_coll",
                                                                          &p_animevents::melle_coll);
    o("activate_item", &p_animevents::activate_item);
    o("playfootstep", &p_animevents::playfootstep)("attack_ai", &p_animevents::attack_ai);
    o("roar", &p_animevents::roar)("execute_jump", &p_animevents::execute_jump);
}

bool p_animevents::local_player() const {
    return object().root()->tag == "Player";
}

// The configured inventory wins. The search through the parents serves models on which it was left
// empty.
p_items* p_animevents::inventory() const {
    if (items) return items.get();
    return object().get_in_parents<p_items>();
}

void p_animevents::shoot() {
    // A puppet's clip must never kick this peer's camera or speak through an identity not ours.
    if (!local_player()) return;
    p_items* inv = inventory();
    weapon_properties* w = inv ? inv->hand() : nullptr;
    // An empty hand or a melee weapon has no shot, so nothing below, including the muzzle call,
    // happens for them.
    if (!w || w->type == weapontype::none || w->type == weapontype::melee) return;
    if (plat::NetIdentity* id = object().get_in_parents<plat::NetIdentity>())
        id->rpc("make_muzzle", plat::RpcTarget::all);
    p_cam_mng* rig = p_cam_mng::ins.get();
    if (g_console::on(&g_console::has_camera_recoil) && rig) rig->recoil(w->cam_shake);
    if (cam_col* c = cam_col::ins.get()) c->shaketrue = true;
    crosshair_controller* marker = crosshair_controller::ins.get();
    if (marker) marker->recoil();
    // Comes before the marker test, so the weapon is used even when there is no aim point and no
    // bullet is sent.
    inv->use();
    if (!marker) {
        plat::log("shoot: no aim marker to send the bullet to");
        return;
    }
    if (plat::NetIdentity* id = object().get_in_parents<plat::NetIdentity>()) {
        // The one argument is overwritten for each shot with the marker's world position, so all
        // peers get the same aim point.
        bullet_args_[0] = marker->object().position();
        id->rpc("makebullet", plat::RpcTarget::all, bullet_args_);
    }
}

void p_animevents::put_ammo() {
    if (!local_player()) return;
    p_items* inv = inventory();
    weapon_properties* w = inv ? inv->hand() : nullptr;
    if (!w || !is_firearm(w->type)) return;
    // Reserve rounds are an inventory item of their own, found by the weapon's ammoname. The
    // result may be null.
    const item_ptr stock = inv->finditem(w->ammoname);
    // Done before the stock is checked, so the magazine returns to the weapon even when there are
    // no rounds to load.
    w->activate_mag(true);
    const bool infinite = g_console::on(&g_console::infinite_stock_ammo);
    if ((stock && stock->quantity > 0) || infinite) {
        if (auto* audio = get<plat::AudioSource>(); audio && !reloadsound.empty())
            audio->play_one_shot(reloadsound);
        // Must come before stock is read below, because with infinite ammunition there may be no
        // stock record at all. The reserve is left untouched.
        if (infinite) {
            w->ammo = w->clipsize;
            return;
        }
        // With a clip of 30 and 10 rounds loaded, need is 20. A stock of 12 gives 22 loaded and is
        // removed; a stock of 50 gives 30 loaded and keeps 30. A stock of exactly 20 takes the
        // second branch, drops to 0 and is removed there.
        const int need = w->clipsize - w->ammo;
        if (stock->quantity < need) {
            w->ammo += stock->quantity;
            stock->quantity = 0;
            inv->removethisitem(stock->universalid);
        } else {
            w->ammo = w->clipsize;
            stock->quantity -= need;
            if (stock->quantity <= 0) inv->removethisitem(stock->universalid);
        }
        return;
    }
    // The stock ran out before this refill (a second reload asked for before the first refill):
    // the rounds already in the magazine stay there.
    if (stock) {
        stock->quantity = 0;
        inv->removethisitem(stock->universalid);
    }
}

void p_animevents::melle_coll() {
    plat::SceneObject* parent = object().parent();
    // Tests the direct parent, unlike local_player(), which tests the root.
    if (!parent || parent->tag != "Player") return;
    p_items* inv = inventory();
    const item_ptr held = inv ? inv->hand_item() : nullptr;
    if (auto* audio = get<plat::AudioSource>(); audio && held && !held->usesound.empty())
        audio->play_one_shot(held->usesound);
    g_mang* gm = g_mang::instance();
    plat::SceneObject* me = gm ? gm->player.get() : nullptr;
    p_equipment* eq = me ? me->get<p_equipment>() : nullptr;
    // The hit volume comes from the equipment of the game manager's player, while the sound above
    // comes from the item in this model's inventory.
    plat::SceneObject* volume = eq && eq->use_slot ? eq->use_slot->weapon_prop->collider.get() : nullptr;
    if (!volume) {
        plat::log("melle_coll: the hand item has no hit volume");
        return;
    }
    volume->set_active(true);
}

void p_animevents::activate_item(int t) {
    p_items* inv = inventory();
    // Any positive value draws the weapon; zero or a negative one holsters it. There is no owner
    // check, so the models also switch on other peers' characters.
    if (const item_ptr held = inv ? inv->hand_item() : nullptr) held->activate(t > 0);
}

void p_animevents::playfootstep() {
    // 1.8 below the model, from a little above it: a ray that starts on the ground would miss it.
    constexpr float above = 0.1f, reach = 1.8f;
    const auto ground =
        world().service<plat::Physics>().raycast(object().position() + plat::Vec3(0, above, 0), {0, -1, 0},
                                                 above + reach, static_cast<plat::LayerMask>(footlayers));
    if (!ground) return;
    plat::AudioSource* audio = get<plat::AudioSource>();
    if (!audio) return;
    auto play = [&](const std::vector<plat::Sound>& clips, float volume) {
        if (const plat::Sound* s = pick(world(), clips))
            audio->play_one_shot(*s, volume);
        else
            no_clips(tag_of_empty(clips));
    };
    if (iszombie) {
        play(footstepsound, sound_vol);
        return;
    }
    const std::string& tag = ground->tag();
    if (tag == "Metal") {
        play(metal_sound, 1);
    } else if (tag == "terrain") {
        play(footstepsound, sound_vol);
    } else if (tag == "platform") {
        const plat::Animator* a = get<plat::Animator>();
        const float v = a ? a->get_float("InputVertical") : 0;
        const float h = a ? a->get_float("InputHorizontal") : 0;
        if (!(v * v > 0.1f || h * h > 0.1f)) return;
        const p_mover* mover = object().get_in_parents<p_mover>();
        if (mover && mover->strafing) {
            if (!audio->is_playing()) play(platormfootstepsound, sound_vol / 2);
        } else {
            play(platormfootstepsound, sound_vol);
        }
    }
}

void p_animevents::attack_ai() {
    plat::SceneObject* parent = object().parent();
    if (!parent) return;
    // The wave zombie's brain deals its own blow.
    if (intelligence_navmesh* brain = parent->get<intelligence_navmesh>()) {
        brain->hit_target();
        return;
    }
    navmesh_targetonly* z = parent->get<navmesh_targetonly>();
    // Each peer runs the clip, so without the host test each would send the damage and the target
    // would be hit several times. The phase test drops a blow whose zombie has already left the
    // attack state.
    if (!z || !world().service<plat::Net>().is_host() || z->phase != AIState::attack) return;
    plat::SceneObject* target = z->TARGET.get();
    // The identity is taken from the target's root, since the target may be a child part of the
    // character.
    plat::NetIdentity* id = target ? target->root()->get<plat::NetIdentity>() : nullptr;
    if (!id) {
        plat::log("attack_ai: the zombie's target is gone or has no identity");
        return;
    }
    id->rpc("getdmg", plat::RpcTarget::all, {5.0f, 1});
}

const char* p_animevents::tag_of_empty(const std::vector<plat::Sound>& clips) const {
    // Compares addresses, because the lists are all empty by now and their contents can't tell
    // them apart. The caller must pass the member lists themselves, not copies.
    if (&clips == &metal_sound) return "metal footstep";
    if (&clips == &platormfootstepsound) return "platform footstep";
    return "footstep";
}

void p_animevents::no_clips(const char* what) {
    // Once per kind: footsteps come many times a second.
    if (!warned_.insert(what).second) return;
    plat::log("p_animevents on " + object().name + ": no " + what + " clips to play");
}

void p_animevents::roar() {
    plat::AudioSource* audio = get<plat::AudioSource>();
    const plat::Sound* s = pick(world(), attacksound);
    // A missing clip is reported even when there is no audio source to play it.
    if (!s) no_clips("roar");
    if (audio && s) audio->play_one_shot(*s);
}

void p_animevents::execute_jump() {
    if (p_mover* mover = object().get_in_parents<p_mover>())
        mover->execute_jump();
    else
        plat::log("execute_jump on " + object().name + ": no p_mover above it");
}
