#include "combat/p_awareness.h"

#include "enemies/ai_spawnpoint.h"
#include "flow/g_mang.h"
#include "flow/ui_state.h"
#include "hud/LODcontrol.h"
#include "platform/core/world.h"
#include "platform/net/net.h"
#include "platform/physics/collider.h"

#include <algorithm>

PLAT_COMPONENT(p_awareness)

namespace {
// Removes the first match only, so a thing entered twice stays listed until its second exit.
template <class T> bool take(std::vector<plat::Ref<T>>& list, T* x) {
    auto it = std::find(list.begin(), list.end(), x);
    if (it == list.end()) return false;
    list.erase(it);
    return true;
}
// Without a current world the answer is false, and spawn points are then left alone.
bool host() {
    plat::World* w = plat::World::current();
    return w && w->service<plat::Net>().is_host();
}
} // namespace

void p_awareness::on_enable() {
    id = world().random().range(0, 100000000);
}

void p_awareness::on_trigger_enter(plat::Collider& other) {
    plat::SceneObject& o = other.object();
    // The host wakes points; every peer counts who is near them, for the day it is the host.
    if (ai_spawnpoint* p = o.get<ai_spawnpoint>()) {
        if (host())
            p->Activate(id);
        else
            ++p->needed;
        points_.emplace_back(p);
    }
    if (LODcontrol* l = o.get<LODcontrol>()) {
        l->observed();
        details_.emplace_back(l);
    }
    if (object().root()->tag == "Player" && o.tag == "boundary") {
        g_mang* gm = g_mang::instance();
        if (ui_state* ui = gm ? gm->ui.get() : nullptr)
            ui->announcement("Congratulations on finding the helicopter, you can now escape");
    }
}

void p_awareness::on_trigger_exit(plat::Collider& other) {
    plat::SceneObject& o = other.object();
    if (ai_spawnpoint* p = o.get<ai_spawnpoint>(); p && take(points_, p)) {
        if (host())
            p->Deactivate();
        else
            --p->needed;
    }
    if (LODcontrol* l = o.get<LODcontrol>()) {
        take(details_, l);
        l->unobserved();
    }
}

void p_awareness::on_disable() {
    const bool is_host = host();
    for (auto& p : points_) {
        ai_spawnpoint* sp = p.get();
        if (sp && is_host)
            sp->Deactivate();
        else if (sp)
            --sp->needed;
    }
    for (auto& l : details_)
        if (LODcontrol* d = l.get()) d->unobserved();
    points_.clear();
    details_.clear();
}
