#include "enemies/active_ai_mng.h"

#include "enemies/ai_spawnpoint.h"
#include "enemies/navmesh_targetonly.h"
#include "flow/KD_mng.h"
#include "flow/g_mang.h"
#include "hud/anEntity.h"
#include "hud/ui_ingame.h"
#include "platform/core/world.h"
#include "platform/json/json.h"
#include "platform/nav/nav.h"
#include "platform/net/net.h"

#include <algorithm>
#include <cmath>
#include <set>

PLAT_COMPONENT(active_ai_mng)

namespace {
constexpr int max_anim_state = 4;
constexpr const char* nobody = "l"; // the snapshot text when no zombie is broadcast

bool finite(plat::Vec3 v) {
    return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z);
}
// The limit applies to each axis and is itself inside: x = 100000 passes, x = 100001 does not.
bool in_world(plat::Vec3 v) {
    return finite(v) && std::abs(v.x) <= active_ai_mng::max_coordinate &&
           std::abs(v.y) <= active_ai_mng::max_coordinate && std::abs(v.z) <= active_ai_mng::max_coordinate;
}
bool contains(const std::vector<int>& v, int x) {
    return std::find(v.begin(), v.end(), x) != v.end();
}
} // namespace

void active_ai_mng::on_create() {
    ins = this;
    // The level's zombies walk its mesh: bake it when the scene loads, not in the first one's frame.
    world().service<plat::Nav>();
}

// Gives each point its place in the list as its id, which is what point() looks up. An empty entry
// still uses up its number: with the second of three missing, the others get 0 and 2.
void active_ai_mng::on_enable() {
    ins = this;
    for (size_t i = 0; i < spawn_points.size(); ++i)
        if (ai_spawnpoint* p = spawn_points[i].get()) p->id = static_cast<int>(i);
}

void active_ai_mng::on_joined_room() {
    if (!world().service<plat::Net>().is_host()) return;
    // Cancelled first, so that joining another room leaves one timer running and not two.
    world().cancel_invoke(*this, "sync");
    world().invoke(*this, "sync", sync_delay, sync_period);
}

void active_ai_mng::on_host_changed(int /*new_host*/) {
    if (!world().service<plat::Net>().is_host()) {
        // Another peer runs them now: ours become the copies its snapshots move.
        world().cancel_invoke(*this, "sync");
        for (const int id : all) {
            const ai_spawnpoint* p = point(id);
            plat::SceneObject* z = p ? p->target.get() : nullptr;
            navmesh_targetonly* brain = z ? z->get<navmesh_targetonly>() : nullptr;
            if (!brain) continue;
            if (plat::NavAgent* a = brain->agent.get()) a->set_enabled(false);
            if (!contains(total_active_zombies, id)) total_active_zombies.push_back(id);
        }
        all.clear();
        return;
    }
    // The zombies of the last snapshot are ours now, in its order: they think, take "dmg" and go
    // out in our snapshots, the next of which the others get at once.
    all.clear();
    for (const stream_wrapper& e : all_streams.all) {
        ai_spawnpoint* p = point(e.id);
        plat::SceneObject* z = p ? p->target.get() : nullptr;
        navmesh_targetonly* brain = z ? z->get<navmesh_targetonly>() : nullptr;
        if (!brain) continue;
        brain->take_over();
        broadcast_this(e.id);
    }
    total_active_zombies.clear();
    plat::log("active_ai_mng: this peer is the host now and runs " + std::to_string(all.size()) +
              " spawn-point zombies");
    world().cancel_invoke(*this, "sync");
    world().invoke(*this, "sync", 0, sync_period);
}

// Null also comes back for a valid index whose reference is empty, so callers test the result
// rather than the id.
ai_spawnpoint* active_ai_mng::point(int id) const {
    if (id < 0 || id >= static_cast<int>(spawn_points.size())) return nullptr;
    return spawn_points[static_cast<size_t>(id)].get();
}

// An id listed twice would put its zombie into the snapshot twice, and check() on the receiving
// peers refuses a whole snapshot for one repeated id.
void active_ai_mng::broadcast_this(int t) {
    if (!contains(all, t)) all.push_back(t);
}

void active_ai_mng::dont_broadcast_this(int t) {
    std::erase(all, t);
}

void active_ai_mng::spawn_zombie(plat::Vec3 pos, int id) {
    ai_spawnpoint* p = point(id);
    if (!p) {
        plat::log("spawn_zombie: no spawn point " + std::to_string(id));
        return;
    }
    if (!p->canmake || all_streams.all.size() >= static_cast<size_t>(max_zombies)) return;
    if (!world().service<plat::Net>().is_host()) return;
    const plat::SceneObject* tpl = enemy.get();
    plat::SceneObject* z = tpl ? world().instantiate(*tpl, pos, plat::Quat::identity()) : nullptr;
    if (!z) {
        plat::log("spawn_zombie: no enemy template to make a zombie from");
        return;
    }
    if (anEntity* e = z->get<anEntity>())
        e->identification = id;
    else
        plat::log("spawn_zombie: the enemy template has no anEntity; its hits name no zombie");
    // From here on the point leads to the zombie: sync, dmg and the point's own movement reach it
    // through this reference.
    p->target = z;
    if (navmesh_targetonly* brain = z->get<navmesh_targetonly>(); brain)
        if (const KD_mng* kd = KD_mng::ins.get()) brain->powerlevel += static_cast<float>(kd->kills / 2);
    broadcast_this(id);
}

void active_ai_mng::sync() {
    // Out of the room, or away from it for a moment: nobody to send to.
    if (const plat::Net& net = world().service<plat::Net>(); !net.in_room() || net.reconnecting()) return;
    all_streams.all.clear();
    overall.clear();
    plat::NetIdentity* net_id = get<plat::NetIdentity>();
    if (!net_id) {
        if (!said_no_identity_)
            plat::log("active_ai_mng: no network identity on " + object().name + "; no snapshots sent");
        said_no_identity_ = true;
        return;
    }
    if (all.empty()) {
        net_id->rpc("new_pos", plat::RpcTarget::others, {std::string(nobody)});
        return;
    }
    for (const int id : all) {
        const ai_spawnpoint* p = point(id);
        plat::SceneObject* z = p ? p->target.get() : nullptr;
        const navmesh_targetonly* brain = z ? z->get<navmesh_targetonly>() : nullptr;
        if (!brain) {
            // Said once: the id stays broadcast until the point wakes again.
            if (reported_gone_.insert(id).second)
                plat::log("sync: zombie " + std::to_string(id) + " is gone; left out of the snapshots");
            continue;
        }
        reported_gone_.erase(id);
        stream_wrapper& w = all_streams.all.emplace_back();
        const anEntity* e = z->get<anEntity>();
        w.id = e ? e->identification : id;
        w.health = brain->Health;
        w.level = brain->powerlevel;
        w.anim_state = brain->anim ? brain->anim->get_int("state") : 0;
        w.pos = z->position();
        w.rot = z->euler_angles();
    }
    overall = plat::json::write(all_streams);
    net_id->rpc("new_pos", plat::RpcTarget::others, {overall});
}

// Returns the first reason found. new_pos calls it before touching a zombie, so one bad entry
// leaves all copies as they were instead of half updated.
std::string active_ai_mng::check(const allstreams& snapshot) {
    // Ids may not repeat, so a snapshot with more entries than points must be wrong; refusing it
    // here also bounds the loop below.
    if (snapshot.all.size() > spawn_points.size())
        return std::to_string(snapshot.all.size()) + " zombies for " + std::to_string(spawn_points.size()) +
               " spawn points";
    seen_.assign(spawn_points.size(), 0); // by point, kept from snapshot to snapshot
    for (const stream_wrapper& e : snapshot.all) {
        const std::string which = "zombie " + std::to_string(e.id);
        if (!point(e.id)) return which + " has no spawn point";
        // The old count is what gets tested: 0 at the first visit, which passes, and 1 at the
        // second, which does not. The index is in range because point() has just accepted the id.
        if (seen_[static_cast<size_t>(e.id)]++) return which + " comes twice";
        if (e.anim_state < 0 || e.anim_state > max_anim_state)
            return which + ": animation state " + std::to_string(e.anim_state);
        if (!std::isfinite(e.health) || !std::isfinite(e.level))
            return which + ": health or level not a number";
        if (!in_world(e.pos)) return which + ": position outside the world";
        if (!finite(e.rot)) return which + ": rotation not a number";
    }
    return {};
}

// Makes the local body for a zombie that has none at its point. The id must have passed check(),
// since the point is used below without a null test.
plat::SceneObject* active_ai_mng::make_copy(const stream_wrapper& e) {
    const plat::SceneObject* tpl = enemy.get();
    plat::SceneObject* copy = tpl ? world().instantiate(*tpl, e.pos, plat::Quat::identity()) : nullptr;
    if (!copy) {
        plat::log("new_pos: no enemy template to copy zombie " + std::to_string(e.id) + " from");
        return nullptr;
    }
    if (anEntity* a = copy->get<anEntity>()) a->identification = e.id;
    total_active_zombies.push_back(e.id);
    ai_spawnpoint* p = point(e.id);
    p->target = copy;
    if (plat::SceneObject* f = p->fake.get()) f->set_active(false);
    return copy;
}

void active_ai_mng::drop_copy(int id) {
    // The host's zombie is gone: so goes the copy, or it would stand here for good and its hit
    // boxes would name a zombie that is elsewhere, or the next one made at its point.
    if (ai_spawnpoint* p = point(id)) {
        if (plat::SceneObject* copy = p->target.get()) {
            plat::log("new_pos: zombie " + std::to_string(id) +
                      " is no longer in the snapshots; its copy goes");
            world().destroy(copy);
        }
        p->target = {};
    }
    alltheonesdead.push_back(id);
}

void active_ai_mng::new_pos(const std::string& text) {
    plat::Net& net = world().service<plat::Net>();
    if (net.is_host()) {
        plat::log("new_pos from actor " + std::to_string(net.sender()) + " reached the host; dropped");
        return;
    }
    if (text == nobody) {
        all_streams.all.clear();
        temp.clear();
        for (const int id : total_active_zombies) drop_copy(id);
        total_active_zombies.clear();
        return;
    }
    // Read into the storage of the snapshot before last: ten times a second, nothing is allocated.
    allstreams& snapshot = incoming_;
    snapshot.all.clear();
    std::string error;
    if (!plat::json::read(text, snapshot, &error)) {
        plat::log("new_pos: a snapshot that does not read (" + error + "); dropped");
        return;
    }
    if (const std::string why = check(snapshot); !why.empty()) {
        plat::log("new_pos: " + why + "; snapshot dropped");
        return;
    }
    // From here `snapshot` names the previous state, so the loop has to read all_streams.
    std::swap(all_streams, snapshot);
    for (const stream_wrapper& e : all_streams.all) {
        plat::SceneObject* copy = point(e.id)->target.get();
        if (!copy) copy = make_copy(e);
        if (!copy) continue;
        if (navmesh_targetonly* brain = copy->get<navmesh_targetonly>()) {
            // The position is handed to the brain and not set on the copy here, unlike the
            // rotation below.
            brain->current_pos = e.pos;
            brain->Health = e.health;
            brain->powerlevel = e.level;
            if (plat::Animator* a = brain->anim.get()) a->set_int("state", e.anim_state);
        }
        copy->set_euler_angles(e.rot);
        t = copy;
        temp.push_back(e.id);
    }
    // With copies 0, 2 and 5 and a snapshot of 0 and 5, temp holds 0 and 5, so 2 is dropped and
    // leaves the list. A copy made just now is in both lists and stays.
    std::erase_if(total_active_zombies, [this](int id) {
        if (contains(temp, id)) return false;
        drop_copy(id);
        return true;
    });
    temp.clear();
}

void active_ai_mng::dmg(int id, float dmg, int viewid) {
    plat::Net& net = world().service<plat::Net>();
    const int sender = net.sender();
    if (!net.is_host()) {
        plat::log("dmg from actor " + std::to_string(sender) +
                  " reached a peer that is not the host; dropped");
        return;
    }
    // A NaN would stay in the health through every later subtraction, and a negative amount would
    // heal.
    if (!std::isfinite(dmg) || dmg < 0) {
        plat::log("dmg from actor " + std::to_string(sender) + ": damage " + std::to_string(dmg) +
                  " is not a hit; dropped");
        return;
    }
    // A late hit on a zombie that is no longer broadcast ends here without a log line.
    if (!contains(all, id)) return;
    const ai_spawnpoint* p = point(id);
    if (!p) {
        plat::log("dmg: zombie " + std::to_string(id) + " has no spawn point");
        return;
    }
    plat::SceneObject* zombie = p->target.get();
    navmesh_targetonly* z = zombie ? zombie->get<navmesh_targetonly>() : nullptr;
    if (!z) {
        plat::log("dmg: zombie " + std::to_string(id) + " is gone");
        return;
    }
    // Only the actor that owns a character may hit in its name.
    if (plat::NetIdentity* attacker = net.find(viewid); attacker && attacker->owner() != sender) {
        plat::log("dmg from actor " + std::to_string(sender) + " in the name of " + std::to_string(viewid) +
                  ", which it does not own: no attacker");
        // The hit still does its damage below; only the claimed attacker is taken off it.
        viewid = 0;
    }
    // Read before the subtraction so that a kill counts once: 10 health hit for 15 becomes -5 and
    // is a kill, while a further hit on the -5 finds was_alive false.
    const bool was_alive = z->Health > 0;
    z->Health -= dmg;
    g_mang* gm = g_mang::instance();
    plat::SceneObject* mine = gm ? gm->player.get() : nullptr;
    const plat::NetIdentity* my_id = mine ? mine->get<plat::NetIdentity>() : nullptr;
    if (was_alive && z->Health <= 0 && my_id && viewid == my_id->id) {
        if (ui_ingame* hud = ui_ingame::instance.get()) hud->getrewarded();
        if (KD_mng* kd = KD_mng::ins.get()) kd->got_a_kill();
        made_zombies.emplace_back(zombie);
        // The fourth kill brings the list to 4, over the 3 that are kept, so the oldest body is
        // destroyed. Its entry goes even when the body is already gone.
        if (made_zombies.size() > kept_kills) {
            if (plat::SceneObject* oldest = made_zombies.front().get()) world().destroy(oldest);
            made_zombies.erase(made_zombies.begin());
        }
    }
    if (z->anim) z->anim->set_trigger("hit");
}
