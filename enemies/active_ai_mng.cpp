#include "enemies/active_ai_mng.h"

#include "enemies/ai_spawnpoint.h"
#include "enemies/navmesh_targetonly.h"
#include "flow/KD_mng.h"
#include "flow/g_mang.h"
#include "hud/ui_ingame.h"
#include "platform/net/net.h"

#include <algorithm>
#include <cmath>
#include <string>

PLAT_COMPONENT(active_ai_mng)

void active_ai_mng::on_create() {
    ins = this;
    for (size_t i = 0; i < spawn_points.size(); ++i)
        if (ai_spawnpoint* p = spawn_points[i].get()) p->id = static_cast<int>(i);
}

void active_ai_mng::broadcast_this(int t) {
    if (std::find(all.begin(), all.end(), t) == all.end()) all.push_back(t);
}

void active_ai_mng::dmg(int id, float dmg, int viewid) {
    plat::Net& net = world().service<plat::Net>();
    const int sender = net.sender();
    if (!net.is_host()) {
        plat::log("dmg from actor " + std::to_string(sender) +
                  " reached a peer that is not the host; dropped");
        return;
    }
    if (!std::isfinite(dmg) || dmg < 0) {
        plat::log("dmg from actor " + std::to_string(sender) + ": damage " + std::to_string(dmg) +
                  " is not a hit; dropped");
        return;
    }
    if (std::find(all.begin(), all.end(), id) == all.end()) return;
    if (id < 0 || id >= static_cast<int>(spawn_points.size()) || !spawn_points[static_cast<size_t>(id)]) {
        plat::log("dmg: zombie " + std::to_string(id) + " has no spawn point");
        return;
    }
    plat::SceneObject* zombie = spawn_points[static_cast<size_t>(id)]->target.get();
    navmesh_targetonly* z = zombie ? zombie->get<navmesh_targetonly>() : nullptr;
    if (!z) {
        plat::log("dmg: zombie " + std::to_string(id) + " is gone");
        return;
    }
    // Only the actor that owns a character may hit in its name.
    if (plat::NetIdentity* attacker = net.find(viewid); attacker && attacker->owner() != sender) {
        plat::log("dmg from actor " + std::to_string(sender) + " in the name of " + std::to_string(viewid) +
                  ", which it does not own: no attacker");
        viewid = 0;
    }
    const bool was_alive = z->Health > 0;
    z->Health -= dmg;
    g_mang* gm = g_mang::instance();
    plat::SceneObject* mine = gm ? gm->player.get() : nullptr;
    plat::NetIdentity* my_id = mine ? mine->get<plat::NetIdentity>() : nullptr;
    if (was_alive && z->Health <= 0 && my_id && viewid == my_id->id) {
        if (ui_ingame* hud = ui_ingame::instance.get()) hud->getrewarded();
        if (KD_mng* kd = KD_mng::ins.get()) kd->got_a_kill();
        made_zombies.emplace_back(zombie);
        if (made_zombies.size() >= 4) {
            if (plat::SceneObject* oldest = made_zombies.front().get()) world().destroy(oldest);
            made_zombies.erase(made_zombies.begin());
        }
    }
    if (z->anim) z->anim->set_trigger("hit");
}
