#include "enemies/wave_mng.h"

#include "platform/core/world.h"
#include "platform/net/net.h"

#include <algorithm>
#include <cmath>

PLAT_COMPONENT(wave_mng)

void wave_mng::describe(plat::Fields& f) {
    f("wave", wave)("s_p", s_p)("zombie_count", zombie_count)("spawned", spawned)("alive", alive);
    f("left", left)("zombie_per_wave", zombie_per_wave)("rest_active", rest_active)("rest_time", rest_time);
    f("upgrade_button", upgrade_button)("waypoints", waypoints);
}

void wave_mng::operations(plat::Ops<wave_mng>& o) {
    // For bindings in the level data.
    o("wave_changed", &wave_mng::wave_changed)("One_died", &wave_mng::One_died);
}

void wave_mng::wave_changed() {
    // Refilled here for the rest that follows this wave, so One_died only has to raise the flag.
    // With zombie_per_wave at 6, wave 3 gets 18 zombies.
    rest_time = rest_length;
    wave += 1;
    zombie_count = zombie_per_wave * wave;
    spawned = 0;
    left = zombie_count;
}

void wave_mng::One_died() {
    left -= 1;
    if (left > 0)
        plat::log("wave " + std::to_string(wave) + ": a zombie died, " + std::to_string(left) + " left");
    // A further death reported during the rest changes left but does not begin the rest again.
    if (left > 0 || rest_active) return;
    rest_active = true;
    plat::log("wave " + std::to_string(wave) + " is over: rest for " + std::to_string(int(rest_length)) +
              " s");
}

void wave_mng::on_update() {
    const float dt = world().dt();
    timer += dt;
    // Away from the room for a moment, the host makes nothing the others would not see.
    if (const plat::Net& net = world().service<plat::Net>(); !net.is_host() || net.reconnecting()) return;
    if (announced_ != wave) {
        announced_ = wave;
        plat::log("wave " + std::to_string(wave) + " begins: " + std::to_string(zombie_count) + " zombies");
    }
    if (rest_active) {
        if (plat::SceneObject* b = upgrade_button.get()) b->set_active(true);
        rest_time -= dt;
        if (rest_time < 0) {
            wave_changed();
            rest_active = false;
            if (plat::SceneObject* b = upgrade_button.get()) b->set_active(false);
        }
        return;
    }
    if (spawned < zombie_count && timer > spawn_interval) spawn_one();
}

void wave_mng::spawn_one() {
    if (s_p.empty()) {
        if (!said_no_points_) plat::log("wave_mng: no zombie spawn points; no zombies are made");
        said_no_points_ = true;
        return;
    }
    plat::SceneObject* point =
        s_p[static_cast<size_t>(world().random().range(0, static_cast<int>(s_p.size())))].get();
    plat::SceneObject* first = s_p.front().get();
    if (!point || !first) {
        plat::log("wave_mng: a zombie spawn point is gone");
        return;
    }
    const char* path = wave <= last_early_wave ? "ai/Zombie1" : "ai/Zombie";
    plat::SceneObject* z = world().service<plat::Net>().instantiate(path, point->position(),
                                                                    first->rotation(), plat::NetScope::room);
    timer = 0;
    spawned += 1;
    if (!z) {
        plat::log(std::string("wave_mng: ") + path + " could not be created");
        return;
    }
    std::erase_if(made_, [](const auto& r) { return !r; });
    made_.emplace_back(z);
    plat::log("wave " + std::to_string(wave) + ": zombie " + std::to_string(spawned) + " of " +
              std::to_string(zombie_count) + " at " + point->name);
}

bool wave_mng::made(const plat::SceneObject& zombie) const {
    return std::any_of(made_.begin(), made_.end(), [&](const auto& r) { return r.get() == &zombie; });
}

void wave_mng::adopt(plat::SceneObject& zombie) {
    if (made(zombie)) return;
    std::erase_if(made_, [](const auto& r) { return !r; });
    made_.emplace_back(&zombie);
}

void wave_mng::on_stream(plat::NetStream& s) {
    plat::Net& net = world().service<plat::Net>();
    if (s.writing()) {
        if (!net.is_host()) return;
        s.write(wave);
        s.write(zombie_count);
        s.write(spawned);
        s.write(left);
        s.write(rest_active);
        s.write(rest_time);
        s.write(timer);
        return;
    }
    int w = 0, count = 0, made_so_far = 0, still = 0;
    bool rest = false;
    float rest_left = 0, since = 0;
    if (!(s.read(w) && s.read(count) && s.read(made_so_far) && s.read(still) && s.read(rest) &&
          s.read(rest_left) && s.read(since)))
        return;
    const std::string from = "wave_mng: the wave state from actor " + std::to_string(s.sender());
    // The host alone runs the waves; the room refuses anyone else, and so do we.
    if (net.is_host() || s.sender() != net.host_actor()) {
        plat::log(from + ", who is not the host; dropped");
        return;
    }
    const long long most_zombies = 1LL * std::max(0, zombie_per_wave) * most_waves;
    const bool good = w >= 0 && w <= most_waves && count >= 0 && count <= most_zombies && made_so_far >= 0 &&
                      made_so_far <= count && still >= -most_zombies && still <= count &&
                      std::isfinite(rest_left) && rest_left >= -rest_length && rest_left <= rest_length &&
                      std::isfinite(since) && since >= 0;
    if (!good) {
        plat::log(from + " is out of range; dropped");
        return;
    }
    wave = w;
    zombie_count = count;
    spawned = made_so_far;
    left = still;
    rest_active = rest;
    rest_time = rest_left;
    timer = since;
    announced_ = wave; // the host told it already
    if (plat::SceneObject* b = upgrade_button.get(); b && b->active_self() != rest_active)
        b->set_active(rest_active);
}
