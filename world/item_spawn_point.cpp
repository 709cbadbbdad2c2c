#include "world/item_spawn_point.h"

#include "flow/g_currentgame.h"
#include "platform/core/world.h"
#include "platform/net/identity.h"
#include "platform/physics/collider.h"
#include "world/item_interactable.h"
#include "world/item_spawner.h"

PLAT_COMPONENT(item_spawn_point)

namespace {
// The local player's awareness volume.
bool local_awareness(plat::Collider& other) {
    plat::SceneObject& o = other.object();
    return o.tag == "p_awareness" && o.root()->tag == "Player";
}

// Items show only while the match runs.
bool items_show() {
    const g_currentgame* game = g_currentgame::ins.get();
    return game && game->current_state == game_state::ongoing;
}
} // namespace

void item_spawn_point::operations(plat::Ops<item_spawn_point>& o) {
    o("spawnitem", &item_spawn_point::spawnitem)("removeitem", &item_spawn_point::removeitem);
}

void item_spawn_point::on_enable() {
    if (item_spawner* s = item_spawner::instance.get()) goal = s->request_goal();
}

void item_spawn_point::on_trigger_enter(plat::Collider& other) {
    if (!local_awareness(other)) return;
    near_ = true;
    tried_ = false;
    try_spawn();
}

void item_spawn_point::on_update() {
    // The match's state may arrive after the player did (a guest at its match point).
    if (near_ && !tried_) try_spawn();
}

void item_spawn_point::try_spawn() {
    if (!items_show()) return;
    tried_ = true;
    if (removed_point || spawned_GO) return;
    spawnitem();
}

void item_spawn_point::on_trigger_exit(plat::Collider& other) {
    if (!local_awareness(other)) return;
    near_ = false;
    plat::SceneObject* go = spawned_GO.get();
    if (!go) return;
    world().destroy(go);
    spawned_GO.reset();
    hasspawned = false;
}

void item_spawn_point::spawnitem() {
    if (hasspawned) return;
    item_spawner* s = item_spawner::instance.get();
    // A goal without a name, or named "none", counts as no goal and is drawn anew.
    if (!goal || goal->name.empty() || goal->name == "none") {
        goal = s ? s->request_goal() : nullptr;
        if (!goal) {
            plat::log("item point " + std::to_string(id) + ": nothing to draw; it stays empty");
            return;
        }
        // Only the host enters the draw in its record; the other peers learn of it with the next
        // record that point_removed() sends.
        s->send("assign_item_to", plat::RpcTarget::host, {id, goal->universalid});
    }
    const std::string path = "items/" + goal->name;
    plat::SceneObject* tpl = world().load_template(path);
    if (!tpl) {
        plat::log("item point " + std::to_string(id) + ": no template " + path + "; nothing shown");
        return;
    }
    plat::SceneObject* copy = nullptr;
    {
        // Woken only once it is set up; the copy is this peer's own, so its identity never wakes.
        plat::World::Building building(world());
        copy = world().instantiate(*tpl, object().position(), object().rotation());
        if (!copy) return;
        world().destroy(copy->get<plat::NetIdentity>());
        // The back reference lets whoever takes the copy report this point's id to the spawner.
        if (auto* ii = copy->get<item_interactable>()) {
            ii->r = goal;
            ii->interacting_parent = this;
        } else {
            plat::log("item point " + std::to_string(id) + ": " + path + " has no item_interactable");
        }
    }
    spawned_GO = copy;
    hasspawned = true;
}

void item_spawn_point::removeitem() {
    if (!hasspawned) return;
    if (plat::SceneObject* go = spawned_GO.get()) world().destroy(go);
    spawned_GO.reset();
    hasspawned = false;
}

void item_spawn_point::show(const item_ptr& g) {
    const plat::SceneObject* go = spawned_GO.get();
    const auto* shown = go ? go->get<item_interactable>() : nullptr;
    goal = g;
    if (!shown || shown->r == g || removed_point) return;
    // This peer showed its own draw, or an item the record no longer names.
    removeitem();
    spawnitem();
}
