/*
 * Fills Lib with inactive copies of the configured templates and then tells the loader that the
 * pool is ready. take moves a copy out of its list and activates it, and Destroy deactivates it
 * and puts it back. The object's name is the key in both directions, so it must stay as pool_name
 * left it while the copy is out. A list that runs low is not drained: its first copy serves as the
 * model for extra ones, which join the list when they are returned.
 */
#include "flow/obj_pool.h"

#include "flow/destroythisintime.h"
#include "flow/g_mang.h"
#include "flow/loader.h"
#include "platform/core/world.h"

#include <algorithm>

PLAT_COMPONENT(obj_pool)

using plat::Quat;
using plat::SceneObject;
using plat::Vec3;

std::string obj_pool::pool_name(const std::string& name) {
    std::string n = name;
    const std::string clone = "(Clone)";
    // Each removal starts the search anew: "Shot(Clone) (Clone)" becomes "Shot (Clone)", then
    // "Shot ", and the trim below gives "Shot".
    for (size_t at = n.find(clone); at != std::string::npos; at = n.find(clone)) n.erase(at, clone.size());
    const auto first = n.find_first_not_of(" \t\r\n");
    if (first == std::string::npos) return "";
    const auto last = n.find_last_not_of(" \t\r\n");
    return n.substr(first, last - first + 1);
}

void obj_pool::on_start() {
    world().start_routine(*this, spawneverything());
}

plat::Routine obj_pool::spawneverything() {
    if (GO_for_load.empty()) {
        // Nothing to prepare is prepared: the loader must not wait for it forever.
        report_done();
        co_return;
    }
    const int n = std::max(1, capacity);
    for (size_t i = 0; i < GO_for_load.size(); ++i) {
        GO_pool.clear();
        const plat::Template tpl = GO_for_load[i];
        std::string key;
        for (int k = 0; k < n; ++k) {
            // The wait stands inside the loop to spread the work: two templates with a capacity of
            // 5 take ten frames.
            co_await plat::end_of_frame();
            if (!tpl) {
                plat::log("pool template " + tpl.path + " is missing: skipped");
                break;
            }
            SceneObject* copy = world().instantiate(*tpl.get(), Vec3{}, Quat::identity());
            if (!copy) break;
            copy->name = pool_name(copy->name);
            key = copy->name;
            copy->set_parent(object_ptr(), false);
            copy->set_active(false);
            g = copy;
            GO_pool.push_back(copy);
        }
        if (!key.empty()) {
            // Two templates of one name share one list.
            auto& dst = Lib[key];
            dst.insert(dst.end(), GO_pool.begin(), GO_pool.end());
        }
        GO_pool.clear();
    }
    report_done();
}

void obj_pool::report_done() {
    pool_done = true;
    g_mang* gm = g_mang::instance();
    if (!gm || !gm->load) {
        plat::log("pool ready, but there is no loader to tell");
        return;
    }
    gm->load->pool_loaded = true;
    gm->load->check_for_loading();
}

// Every hand-out starts a whole lifetime, however the last one ended.
static void hand_out(SceneObject& o) {
    if (auto* d = o.get<destroythisintime>()) {
        d->actual_timer = 0;
        d->handed_out = true;
    }
    o.set_active(true);
}

SceneObject* obj_pool::take(const std::string& t, Vec3 pos, Quat rot) {
    auto it = Lib.find(t);
    if (it == Lib.end()) {
        plat::log("no pool list for " + t);
        return nullptr;
    }
    auto& list = it->second;
    // Copies destroyed behind the pool's back are gone from the list.
    std::erase_if(list, [](const plat::Ref<SceneObject>& r) { return !r || r->is_destroyed(); });
    // At least two copies stay behind: a list of 4 gives out two, and the third request, finding
    // 2, gets a new copy instead.
    if (list.size() >= 3) {
        SceneObject* o = list.front().get();
        o->set_position(pos);
        o->set_rotation(rot);
        // A copy in use is in no list, which is how Destroy recognises a second return.
        list.erase(list.begin());
        hand_out(*o);
        return o;
    }
    plat::log("added extra to the pool");
    if (list.empty()) {
        plat::log("pool list " + t + " is empty: nothing to copy");
        return nullptr;
    }
    SceneObject* o = world().instantiate(*list.front().get(), Vec3{}, Quat::identity());
    if (!o) return nullptr;
    // With "(Clone)" left in the name, Destroy would find no list and destroy the copy instead of
    // keeping it.
    o->name = pool_name(o->name);
    o->set_position(pos);
    o->set_rotation(rot);
    g = o;
    hand_out(*o);
    return o;
}

SceneObject* obj_pool::instantiate(const std::string& t, Vec3 pos, Quat rot) {
    return take(t, pos, rot);
}

SceneObject* obj_pool::instantiate(const std::string& t, Vec3 pos, Quat rot, SceneObject* parent) {
    SceneObject* o = take(t, pos, rot);
    // A null parent is stored as well, clearing one left from an earlier use.
    if (o)
        if (auto* d = o->get<destroythisintime>()) d->followpos = parent;
    return o;
}

void obj_pool::Destroy(SceneObject* a) {
    if (!a || a->is_destroyed()) return;
    auto it = Lib.find(a->name);
    if (it == Lib.end()) {
        plat::log("no pool list for " + a->name + ": destroyed instead");
        world().destroy(a);
        return;
    }
    auto& list = it->second;
    if (std::find(list.begin(), list.end(), a) != list.end()) {
        plat::log(a->name + " is already back in the pool: returned twice, kept once");
        return;
    }
    if (auto* d = a->get<destroythisintime>()) d->handed_out = false;
    list.push_back(a);
    // The parent changes first, so that the zero offset counts from the pool.
    a->set_parent(object_ptr(), false);
    a->local_position = Vec3{};
    a->set_active(false);
}
