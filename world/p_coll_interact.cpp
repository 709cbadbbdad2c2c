#include "world/p_coll_interact.h"
#include "flow/layers.h"

#include "flow/g_console.h"
#include "flow/g_mang.h"
#include "platform/core/world.h"
#include "platform/net/identity.h"
#include "platform/physics/collider.h"
#include "platform/physics/physics.h"
#include "platform/render/camera.h"
#include "world/interactable_display.h"
#include "world/item_interactable.h"
#include "world/item_spawn_point.h"
#include "world/item_spawner.h"
#include "world/money_mng.h"
#include "world/money_obj.h"
#include "world/pickup_claim.h"
#include "world/pickup_ui_button.h"

#include <algorithm>

PLAT_COMPONENT(p_coll_interact)

namespace {
constexpr int world_items_layer = layers::world_items;
constexpr int level_money_layer = layers::level_money;

void redraw() {
    if (interactable_display* d = interactable_display::ins.get()) d->changed();
}
} // namespace

void p_coll_interact::describe(plat::Fields& f) {
    f("all", all)("collect_items", collect_items)("collect_enemies", collect_enemies)("coin_voice",
                                                                                      coin_voice);
}

void p_coll_interact::on_enable() {
    if (!collect_items) return;
    if (interactable_display* d = interactable_display::ins.get()) d->inrange = inrange;
}

// A pickup can be destroyed while it is still listed, for example when another player takes it.
// Comparing the sizes keeps the dialog from being rebuilt on frames where nothing went.
void p_coll_interact::on_update() {
    const size_t before = inrange.size();
    std::erase_if(inrange,
                  [](const plat::Ref<item_interactable>& i) { return !i || i->object().is_destroyed(); });
    if (inrange.size() != before) redraw();
}

// The tag is read from the direct parent, so the volume must hang right under the character.
bool p_coll_interact::on_local_player() const {
    const plat::SceneObject* parent = object().parent();
    return parent && parent->tag == "Player";
}

// Draws one line from the camera to the object's position, so a pickup whose centre is covered
// counts as hidden even if its edge shows. Without a camera the answer is true, which keeps
// pickups obtainable.
bool p_coll_interact::in_sight(const plat::SceneObject& o) const {
    const plat::Camera* cam = plat::Camera::main();
    if (!cam) {
        plat::log("p_coll_interact: no main camera; " + o.name + " counts as in sight");
        return true;
    }
    auto hit = world().service<plat::Physics>().linecast(cam->object().position(), o.position(),
                                                         static_cast<plat::LayerMask>(all));
    // The item's own collider is where the line ends, not something in the way.
    if (!hit || hit->object().is_descendant_of(&o) || &hit->object() == &o) return true;
    plat::log("p_coll_interact: " + o.name + " is hidden behind " + hit->object().name);
    return false;
}

void p_coll_interact::on_trigger_enter(plat::Collider& other) {
    if (!on_local_player()) return;
    plat::SceneObject& o = other.object();
    if (collect_items && o.layer() == world_items_layer) {
        item_interactable* ii = o.get_in_parents<item_interactable>();
        if (!ii) return;
        if (g_console::on(&g_console::auto_collect) && ii->name == "Money") {
            take_pickup(*ii, pickup_claim{true, {}});
            return;
        }
        if (std::find(inrange.begin(), inrange.end(), ii) == inrange.end()) {
            if (in_sight(ii->object())) inrange.emplace_back(ii);
            redraw();
        }
    }
    if (collect_items && o.layer() == level_money_layer) collect_money(o);
    if (collect_enemies && o.tag == "Enemy" &&
        std::find(enemies_inrange.begin(), enemies_inrange.end(), &o) == enemies_inrange.end())
        enemies_inrange.emplace_back(&o);
}

void p_coll_interact::collect_money(plat::SceneObject& o) {
    money_obj* m = o.get_in_parents<money_obj>();
    if (!m) return;
    if (!in_sight(m->object())) return;
    if (money_mng* mm = money_mng::ins.get())
        mm->claim(m->id);
    else
        plat::log("p_coll_interact: no money manager to collect money " + std::to_string(m->id) + " from");
}

void p_coll_interact::on_trigger_exit(plat::Collider& other) {
    if (!on_local_player()) return;
    plat::SceneObject& o = other.object();
    if (collect_items && o.layer() == world_items_layer) {
        item_interactable* ii = o.get_in_parents<item_interactable>();
        // A pickup the sight test kept out is not in the list, so its exit causes no redraw.
        auto it = std::find(inrange.begin(), inrange.end(), ii);
        if (ii && it != inrange.end()) {
            inrange.erase(it);
            redraw();
        }
    }
    if (collect_enemies && o.tag == "Enemy") std::erase(enemies_inrange, plat::Ref<plat::SceneObject>(&o));
}
