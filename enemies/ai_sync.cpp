#include "enemies/ai_sync.h"

#include "combat/stats.h"
#include "enemies/intelligence_navmesh.h"
#include "enemies/wave_mng.h"
#include "platform/core/world.h"

#include <cmath>

PLAT_COMPONENT(ai_sync)

namespace {
bool finite(plat::Vec3 v) {
    return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z);
}
// Also wants a squared length within 0.01 of 1, so an all-zero quaternion is refused.
bool finite(plat::Quat q) {
    return std::isfinite(q.x) && std::isfinite(q.y) && std::isfinite(q.z) && std::isfinite(q.w) &&
           std::fabs(q.x * q.x + q.y * q.y + q.z * q.z + q.w * q.w - 1) < 0.01f;
}
constexpr int lowest_state = 0, highest_state = 4; // the animation "state" numbers
} // namespace

void ai_sync::on_enable() {
    // Until the first stream arrives the copy stays where it was made.
    targetpos = object().position();
}

void ai_sync::on_update() {
    if (world().service<plat::Net>().is_host()) return;
    // Each frame closes 0.8 of the gap: 10 units become 2, then 0.4.
    object().set_position(plat::lerp(object().position(), targetpos, follow));
}

void ai_sync::on_stream(plat::NetStream& s) {
    stats* st = get<stats>();
    plat::Animator* a = anim.get();
    if (s.writing()) {
        s.write(object().position());
        s.write(object().rotation());
        s.write(a ? a->get_int("state") : 0);
        s.write(st ? st->health : 0.0f);
        return;
    }
    plat::Vec3 p;
    plat::Quat q;
    int state = 0;
    float health = 0;
    // Nothing is applied until all four values are read and checked, so a short state changes
    // nothing.
    if (!s.read(p) || !s.read(q) || !s.read(state) || !s.read(health)) return;
    if (!finite(p) || !finite(q) || state < lowest_state || state > highest_state || !std::isfinite(health)) {
        plat::log("ai_sync on " + object().name + ": a state from actor " + std::to_string(s.sender()) +
                  " is out of range; dropped");
        return;
    }
    targetpos = p;
    object().set_rotation(q);
    if (a) a->set_int("state", state);
    if (st) st->owner_health(health);
}

void ai_sync::on_host_changed(int /*new_host*/) {
    plat::Net& net = world().service<plat::Net>();
    const plat::NetIdentity* id = get<plat::NetIdentity>();
    if (!id || !id->is_room_object()) return;
    if (!net.is_host()) {
        // This peer ran it and another does now (it came back from a lost connection as a guest):
        // from here on the zombie follows the stream.
        targetpos = object().position();
        if (intelligence_navmesh* brain = get<intelligence_navmesh>(); brain && !brain->OFFLINE)
            brain->set_enabled(false);
        return;
    }
    object().set_position(targetpos);
    // Only the waves make room zombies: its death ends a wave here now.
    if (wave_mng* w = wave_mng::ins.get()) w->adopt(object());
    if (intelligence_navmesh* brain = get<intelligence_navmesh>()) brain->take_over();
}
