/*
 * Keeps a character's health and takes it from hit to death, for players and zombies. Damage
 * arrives through the two getdmg overloads; when health runs out, die is called and branches to
 * die_player or die_zombie. In on_update, a copy owned by another peer waits for the owner's word,
 * kept in owner_said_, before it dies. The flags hasrew, rewarded_ and dead_ keep later hits,
 * repeated calls and further frames from announcing, paying or playing a death twice.
 */
#include "combat/stats.h"

#include "enemies/ai_spawnpoint.h"
#include "enemies/intelligence_navmesh.h"
#include "flow/KD_mng.h"
#include "flow/g_currentgame.h"
#include "flow/g_mang.h"
#include "flow/p_nets_sync.h"
#include "flow/p_score.h"
#include "hud/ui_ingame.h"
#include "items/p_items.h"
#include "platform/anim/animator.h"
#include "platform/audio/audio.h"
#include "platform/core/world.h"
#include "platform/input/input.h"
#include "platform/net/net.h"
#include "platform/physics/collider.h"
#include "platform/physics/rigidbody.h"

#include <cmath>
#include <string>

PLAT_COMPONENT(stats)

namespace {

// A character needs this many colliders: the death handling switches off the one at index 11.
constexpr size_t needed_colliders = 12;
constexpr size_t body_collider = 11;
// More than any weapon deals; a bigger number from the network is not a hit.
constexpr float max_damage = 1e6f;

// Finds the component by its registered name, so this code needs no header for the type.
void set_enabled_named(plat::SceneObject& o, const char* type) {
    const plat::ComponentType* t = plat::Registry::find(type);
    if (!t) return; // not part of this build
    if (plat::Component* c = o.get_by_type(t)) c->set_enabled(false);
}

} // namespace

void stats::describe(plat::Fields& f) {
    f("health", health)("maxhealth", maxhealth)("armor", armor)("anim", anim)("hurtsound", hurtsound);
    f("diesound", diesound);
}

void stats::operations(plat::Ops<stats>& o) {
    // getdmg is overloaded, and the cast picks the version with an attacker id. The version with
    // damage alone is not registered here.
    o.remote("getdmg", static_cast<void (stats::*)(float, int)>(&stats::getdmg), plat::From::anyone);
    o.remote("reward", &stats::reward, plat::From::owner);
    o.remote("die", &stats::die_from_owner, plat::From::owner);
}

bool stats::is_player() const {
    return object().tag == "Player" || object().tag == "otherplayer";
}

// A character without an identity, or with owner 0, counts as local on every peer, so each peer
// settles its death by itself.
bool stats::is_mine() const {
    const plat::NetIdentity* id = get<plat::NetIdentity>();
    return !id || id->owner() == 0 || id->is_mine();
}

// The lists are cleared first so that enabling again does not double them. Their order matters,
// because the death handling picks colliders and bodies by index.
void stats::on_enable() {
    rigids.clear();
    all_collid.clear();
    for (plat::Rigidbody* r : object().get_all_in_children<plat::Rigidbody>()) rigids.emplace_back(r);
    for (plat::Collider* c : object().get_all_in_children<plat::Collider>()) all_collid.emplace_back(c);
    check_template();
}

void stats::check_template() {
    const std::string who = "stats on " + object().name;
    if (hurtsound.empty()) plat::log(who + ": no hurt sounds; hits play none");
    if (!is_player()) return;
    if (all_collid.size() < needed_colliders)
        plat::log(who + ": " + std::to_string(all_collid.size()) + " colliders, a character needs " +
                  std::to_string(needed_colliders) + "; its death skips the missing ones");
    // Starts at 1, as die_player does. Body i must share its object with collider i, or the
    // ragdoll would switch on a collider that belongs to another part.
    for (size_t i = 1; i < rigids.size(); ++i) {
        const plat::Rigidbody* r = rigids[i].get();
        const plat::Collider* c = i < all_collid.size() ? all_collid[i].get() : nullptr;
        if (!c || !r || c->object_ptr() != r->object_ptr()) {
            plat::log(who + ": ragdoll body " + std::to_string(i) + (r ? " (" + r->object().name + ")" : "") +
                      " has no collider at the same index");
        }
    }
}

void stats::on_update() {
    // A zombie stays enabled after death, so die runs again each frame while its health is at or
    // below 0.
    if (health <= 0 && (is_mine() || owner_said_)) die();
    if (object().tag != "Player") return;
    if (world().service<plat::Input>().touch().key_down(plat::key::p)) getdmg(10);
    // Heals one point per second. The check for health above 0 keeps a dead player from healing
    // back to life.
    if (health > 0 && health < maxhealth) health += world().dt();
}

void stats::hit_feedback(plat::SceneObject* attacker) {
    if (anim) anim->set_trigger("hit");
    plat::AudioSource* source = get<plat::AudioSource>();
    if (source && !hurtsound.empty()) {
        // The index relies on range leaving out its upper bound: with 3 sounds it must give 0, 1
        // or 2.
        const int n = static_cast<int>(hurtsound.size());
        source->play_one_shot(hurtsound[static_cast<size_t>(world().random().range(0, n))]);
    }
    intelligence_navmesh* brain = get<intelligence_navmesh>();
    if (!brain) return;
    if (source && !brain->hurtsound.empty()) source->play_one_shot(brain->hurtsound, 1);
    if (!attacker) return;
    // A zombie turns on whoever hit it, as long as that is something it can hurt.
    if (attacker->get<stats>())
        brain->TARGET = attacker;
    else
        plat::log("stats on " + object().name + ": attacker " + attacker->name + " has no health to hunt");
}

void stats::getdmg(float d) {
    if (!std::isfinite(d)) {
        plat::log("stats on " + object().name + ": damage that is not a number; dropped");
        return;
    }
    // A tenth of the armor is taken off the damage: with armor 50, a hit of 10 costs 5 health.
    health -= d - armor / 10;
    hit_feedback(nullptr);
    const bool local = object().tag == "Player";
    if (local) {
        if (ui_ingame* hud = ui_ingame::instance.get()) hud->get_hit();
    }
    if (health > 0) return;
    if (local) {
        if (g_mang* gm = g_mang::instance()) gm->playerdied();
    }
    // This death is paid for: a later hit on the body must not announce or pay again.
    hasrew = true;
    die();
}

// The version that comes over the network, run on each peer that receives the call. Armor plays no
// part here. A negative amount would heal, so it is dropped along with values that are not finite
// or too large.
void stats::getdmg(float d, int id) {
    plat::Net& net = world().service<plat::Net>();
    const int sender = net.sender();
    if (!std::isfinite(d) || d < 0 || d > max_damage) {
        plat::log("getdmg on " + object().name + " from actor " + std::to_string(sender) + ": damage " +
                  std::to_string(d) + " is not a hit; dropped");
        return;
    }
    plat::NetIdentity* attacker = net.find(id);
    // A sender may only name an attacker it owns. Otherwise the damage still counts, but nobody is
    // credited or hunted for it.
    if (attacker && attacker->owner() != sender) {
        plat::log("getdmg on " + object().name + " from actor " + std::to_string(sender) +
                  " in the name of " + std::to_string(id) + ", which it does not own: no attacker");
        attacker = nullptr;
        id = 0;
    }
    health -= d;
    hit_feedback(attacker ? &attacker->object() : nullptr);
    const bool local = object().tag == "Player";
    if (local) {
        if (ui_ingame* hud = ui_ingame::instance.get()) hud->get_hit();
    }
    // Hits on a body already paid for stop here; they still lower health and give feedback.
    if (health > 0 || hasrew) return;
    // Only on the victim's own peer is the tag "Player", so in a room of four the kill is
    // announced once, not four times.
    if (local) {
        g_mang* gm = g_mang::instance();
        if (gm) gm->playerdied();
        ide = attacker;
        const p_nets_sync* killer = attacker ? attacker->get<p_nets_sync>() : nullptr;
        const p_nets_sync* me = get<p_nets_sync>();
        if (killer && me) {
            const std::string text =
                killer->player_name + " just killed this noob named " + me->player_name + ", rip";
            if (plat::NetIdentity* gid = gm ? gm->get<plat::NetIdentity>() : nullptr)
                gid->rpc("public_announcement", plat::RpcTarget::all, {text});
            else
                plat::log("stats: no game manager identity to announce the kill through");
            if (ui_ingame* hud = ui_ingame::instance.get()) hud->getrewarded();
            // Sent through the victim's identity because reward accepts calls from the owner only.
            // The argument names the killer.
            if (plat::NetIdentity* mine = get<plat::NetIdentity>())
                mine->rpc("reward", plat::RpcTarget::all, {id});
        }
    }
    // Set on every peer that sees the fatal hit. The death itself is left to on_update, which
    // waits for the owner where needed.
    hasrew = true;
}

// Runs on each peer's copy of the victim, and pays only where the local player is the killer.
// hasrew cannot serve as the mark for paying once, since the fatal hit may already have set it on
// this copy.
void stats::reward(int id) {
    plat::Net& net = world().service<plat::Net>();
    const plat::NetIdentity* me = get<plat::NetIdentity>();
    // Only the victim's own peer knows it died, and a victim pays once.
    if (!me || net.sender() != me->owner()) {
        plat::log("reward on " + object().name + " from actor " + std::to_string(net.sender()) +
                  ", which does not own it; refused");
        return;
    }
    if (rewarded_) {
        plat::log("reward on " + object().name + " again; refused");
        return;
    }
    rewarded_ = true;
    g_mang* gm = g_mang::instance();
    plat::SceneObject* player = gm ? gm->player.get() : nullptr;
    const plat::NetIdentity* pid = player ? player->get<plat::NetIdentity>() : nullptr;
    if (!pid || pid->id != id) return;
    if (ui_ingame* hud = ui_ingame::instance.get()) hud->getrewarded();
    if (KD_mng* kd = KD_mng::ins.get()) kd->got_a_kill();
    if (p_score* score = player->get<p_score>()) score->kill += 1;
}

// Only records the owner's word; on_update then calls die. Health is brought down to 0 because
// on_update tests it as well.
void stats::die_from_owner() {
    plat::Net& net = world().service<plat::Net>();
    const plat::NetIdentity* me = get<plat::NetIdentity>();
    if (!me || net.sender() != me->owner()) {
        plat::log("die on " + object().name + " from actor " + std::to_string(net.sender()) +
                  ", which does not own it; refused");
        return;
    }
    owner_said_ = true;
    if (health > 0) health = 0;
}

// The owner's value replaces the local one, and a value of 0 or less also counts as word of the
// death.
void stats::owner_health(float h) {
    if (!std::isfinite(h)) return;
    health = h;
    if (h <= 0) owner_said_ = true;
}

void stats::die() {
    if (!dead_ && !diesound.empty()) {
        if (plat::AudioSource* source = get<plat::AudioSource>()) source->play_one_shot(diesound);
    }
    // Remembered before dead_ is set, so that one-time steps run on the first call only.
    const bool first = !dead_;
    dead_ = true;
    hasrew = true;
    if (is_player()) {
        if (first) die_player();
    } else {
        die_zombie(first);
    }
    // Copies that die on the owner's word are not is_mine(), so they do not send the message on.
    if (first && is_mine()) {
        if (plat::NetIdentity* me = get<plat::NetIdentity>(); me && me->owner() != 0)
            me->rpc("die", plat::RpcTarget::others);
    }
    // Comes last and ends on_update for a dead player, so die is not called each frame.
    if (is_player()) set_enabled(false);
}

void stats::die_player() {
    // Colliders go on before the bodies stop being kinematic, so no limb starts to fall without
    // its shape.
    for (size_t i = 1; i < rigids.size(); ++i)
        if (i < all_collid.size() && all_collid[i]) all_collid[i]->set_enabled(true);
    for (size_t i = 1; i < rigids.size(); ++i)
        if (plat::Rigidbody* r = rigids[i].get()) r->is_kinematic = false;
    if (anim) anim->set_enabled(false);
    // Must follow the loop above, which switches this collider on when there are more than 11
    // bodies.
    if (body_collider < all_collid.size() && all_collid[body_collider])
        all_collid[body_collider]->set_enabled(false);
    plat::SceneObject& o = object();
    set_enabled_named(o, "p_mover");
    if (p_score* s = get<p_score>()) s->set_enabled(false);
    if (p_items* i = get<p_items>()) i->set_enabled(false);
    set_enabled_named(o, "p_lookat");
    if (g_players_mng* pm = g_players_mng::ins.get()) pm->playerdied(&o);
    // Other players' copies die here too, but only the local player's death goes into the record.
    if (o.tag == "Player") {
        if (KD_mng* kd = KD_mng::ins.get())
            kd->died();
        else
            plat::log("stats: no kill/death record for this death");
    }
}

void stats::die_zombie(bool first) {
    if (intelligence_navmesh* brain = get<intelligence_navmesh>()) {
        brain->state = AIState::death;
        if (plat::SceneObject* point = brain->owner.get()) {
            if (ai_spawnpoint* sp = point->get<ai_spawnpoint>()) sp->canmake = false;
        }
    } else if (first) {
        plat::log("stats on " + object().name + ": a zombie without a brain died");
    }
    // The reverse of a player's death: colliders go off, except the one at index 0, which is left
    // as it was.
    for (size_t i = 1; i < all_collid.size(); ++i)
        if (all_collid[i]) all_collid[i]->set_enabled(false);
}
