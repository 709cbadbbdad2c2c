/*
 * Turns the first contact of a melee swing into one damage call over the network. Switching the
 * object on starts a swing: on_enable resets the timer and stores the weapon's damage. A touched
 * zombie is reported to the host through the game manager's identity, a touched player through
 * that player's own identity. The swing ends with such a hit, or when on_update sees more than a
 * second pass.
 */
#include "combat/p_collider_dmg.h"

#include "combat/stats.h"
#include "flow/g_mang.h"
#include "hud/anEntity.h"
#include "items/p_equipment.h"
#include "platform/audio/audio.h"
#include "platform/core/world.h"
#include "platform/net/net.h"
#include "platform/physics/collider.h"
#include "platform/render/camera.h"
#include "player/p_pointer.h"

#include <string>

PLAT_COMPONENT(p_collider_dmg)

namespace {

// The hand weapon of the local player, if it is a weapon.
weapon_properties* hand_weapon() {
    g_mang* gm = g_mang::instance();
    plat::SceneObject* p = gm ? gm->player.get() : nullptr;
    p_equipment* eq = p ? p->get<p_equipment>() : nullptr;
    if (!eq || !eq->use_slot || !eq->use_slot->weapon_prop) return nullptr;
    return eq->use_slot->weapon_prop.get();
}

// The identity sits on the root of the character, not on the hit volume. 0 stands for no identity.
int my_network_id(plat::SceneObject& self) {
    const plat::NetIdentity* id = self.root()->get<plat::NetIdentity>();
    return id ? id->id : 0;
}

} // namespace

void p_collider_dmg::on_enable() {
    // Every swing starts from 0, also one that a hit ended early.
    timer = 0;
    const weapon_properties* w = hand_weapon();
    damage_ = w ? w->damage : 0;
}

void p_collider_dmg::on_update() {
    timer += world().dt();
    if (timer > 1) {
        timer = 0;
        object().set_active(false);
    }
}

void p_collider_dmg::hit_sound() {
    plat::Camera* cam = plat::Camera::main();
    plat::AudioSource* source = cam ? cam->get<plat::AudioSource>() : nullptr;
    if (source && !customhitsound.empty()) source->play_one_shot(customhitsound);
}

void p_collider_dmg::end_swing() {
    // Switches off the weapon's own collider object if it has one, otherwise this object.
    weapon_properties* w = hand_weapon();
    plat::SceneObject* volume = w ? w->collider.get() : nullptr;
    (volume ? volume : &object())->set_active(false);
}

void p_collider_dmg::on_trigger_enter(plat::Collider& other) {
    plat::SceneObject& me = object();
    plat::SceneObject* root = other.object().root();
    // Only the local player's volume deals damage, and never to that player's own body.
    if (me.root()->tag != "Player" || root->tag == "Player") return;
    g_mang* gm = g_mang::instance();
    if (other.object().tag == "Enemy") {
        // The number may sit on a parent of the touched part or on the root, so both are tried
        // before the hit is dropped.
        const anEntity* e = other.object().get_in_parents<anEntity>();
        if (!e) e = root->get<anEntity>();
        if (!e) {
            plat::log("p_collider_dmg: enemy " + other.object().name + " has no number; no hit");
            return;
        }
        plat::NetIdentity* gid = gm ? gm->get<plat::NetIdentity>() : nullptr;
        if (!gid) {
            plat::log("p_collider_dmg: no game manager identity to send the hit through");
            return;
        }
        // Zombies are named by their entity number, because the call goes through the game manager
        // and not through the zombie.
        gid->rpc("dmg", plat::RpcTarget::host, {e->identification, damage_, my_network_id(me)});
        const p_pointer* pointer = me.root()->get<p_pointer>();
        if (pointer && pointer->hit_effect)
            world().instantiate(*pointer->hit_effect.get(), me.position(), plat::Quat::identity());
        hit_sound();
        end_swing();
        return;
    }
    // Other players are hurt only by their own peers' view of the fight.
    if (root->tag == "otherplayer") return;
    // Scenery gives the sound too, but without an identity and stats it does not end the swing,
    // which can still hit something behind it.
    hit_sound();
    plat::NetIdentity* target = root->get_in_parents<plat::NetIdentity>();
    if (!target || !root->get<stats>()) return;
    // Goes to all peers, so each lowers its own copy of the health. The receiver checks that the
    // attacker's id belongs to the sender.
    target->rpc("getdmg", plat::RpcTarget::all, {damage_, my_network_id(me)});
    end_swing();
}
