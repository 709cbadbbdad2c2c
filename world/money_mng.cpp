/*
 * Hides a money object on each peer that receives took_this. An id outside the list is logged and
 * dropped, and a repeated call changes nothing.
 */
#include "world/money_mng.h"

#include "platform/core/world.h"

PLAT_COMPONENT(money_mng)

void money_mng::operations(plat::Ops<money_mng>& o) {
    o.remote("took_this", &money_mng::took_this, plat::From::anyone);
}

void money_mng::took_this(int a) {
    if (a < 0 || a >= static_cast<int>(points.size())) {
        plat::log("took_this: no money " + std::to_string(a) + "; dropped");
        return;
    }
    if (plat::SceneObject* m = points[static_cast<size_t>(a)].get()) m->set_active(false);
}
