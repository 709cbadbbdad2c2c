#include "world/money_mng.h"

#include "flow/g_mang.h"
#include "platform/core/world.h"
#include "platform/net/net.h"

PLAT_COMPONENT(money_mng)

void money_mng::operations(plat::Ops<money_mng>& o) {
    o.remote("take_money", &money_mng::take_money, plat::From::anyone);
    o.remote("took_this", &money_mng::took_this, plat::From::host);
}

bool money_mng::known(int a, const char* what) const {
    if (a >= 0 && a < static_cast<int>(points.size())) return true;
    plat::log(std::string(what) + ": no money " + std::to_string(a) + "; dropped");
    return false;
}

bool money_mng::taken(int a) const {
    return a >= 0 && static_cast<size_t>(a) < taken_.size() && taken_[static_cast<size_t>(a)];
}

void money_mng::claim(int a) {
    if (!known(a, "claim") || taken(a)) return;
    auto* id = get<plat::NetIdentity>();
    if (!id) {
        plat::log("money_mng: no network identity to ask for money " + std::to_string(a));
        return;
    }
    id->rpc("take_money", plat::RpcTarget::host, {a});
}

void money_mng::take_money(int a) {
    plat::Net& net = world().service<plat::Net>();
    if (!net.is_host()) {
        plat::log("take_money: this peer is not the host; dropped");
        return;
    }
    if (!known(a, "take_money")) return;
    if (taken(a)) {
        plat::log("take_money: money " + std::to_string(a) + " is taken already; actor " +
                  std::to_string(net.sender()) + " gets nothing");
        return;
    }
    if (auto* id = get<plat::NetIdentity>())
        id->rpc("took_this", plat::RpcTarget::all, {a, net.sender()}, true);
}

void money_mng::took_this(int a, int taker) {
    if (!known(a, "took_this") || taken(a)) return;
    if (taken_.size() < points.size()) taken_.resize(points.size(), false);
    taken_[static_cast<size_t>(a)] = true;
    if (plat::SceneObject* m = points[static_cast<size_t>(a)].get()) m->set_active(false);
    // Replayed to a later joiner, the call names an actor that is not this one.
    if (taker != world().service<plat::Net>().actor()) return;
    if (g_mang* gm = g_mang::instance()) gm->get_rewarded();
}
