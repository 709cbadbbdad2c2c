#include "apps/bot/view.h"

#include "flow/layers.h"
#include "platform/core/world.h"
#include "platform/physics/physics.h"
#include "platform/render/camera.h"
#include "platform/render/screen.h"
#include "platform/ui/layout.h"
#include "platform/ui/widgets.h"

#include <algorithm>

namespace bot {

using plat::SceneObject;
using plat::Vec3;

const SeenButton* View::button(std::string_view label) const {
    for (const SeenButton& b : buttons)
        if (b.label == label) return &b;
    return nullptr;
}

bool View::shows(std::string_view text) const {
    return std::find(texts.begin(), texts.end(), text) != texts.end();
}

namespace {
// A zombie looks like a zombie: the radar and the player see the same "enemy" bodies.
bool looks_like_zombie(const SceneObject& o) {
    return o.tag == "enemy" && o.active_in_hierarchy() && !o.is_destroyed();
}

// Still on its feet: its head is where a standing body's head is, not on the ground.
bool standing(const SceneObject& o) {
    for (const SceneObject* c : o.children())
        if (c->tag == "head") return c->position().y - o.position().y > 1.0f;
    return true;
}

// World items lie on their own physics layer; a player sees them glint.
constexpr int item_layer = layers::world_items;

bool lies_in_view(const SceneObject& o) {
    return o.layer() == item_layer && o.active_in_hierarchy() && !o.is_destroyed() && !o.parent();
}

// What a button says: its own text, or the first text drawn on it.
const plat::Text* label_of(const SceneObject& o) {
    if (const auto* t = o.get<plat::Text>(); t && t->enabled() && !t->text.empty()) return t;
    for (const SceneObject* c : o.children())
        if (plat::ui_shown(*c))
            if (const plat::Text* t = label_of(*c)) return t;
    return nullptr;
}

void read_ui(const SceneObject& o, const std::string& panel, View& v) {
    if (!plat::ui_shown(o)) return;
    if (const auto* im = o.get<plat::Image>(); im && im->enabled() && !im->sprite.name.empty())
        v.pictures.push_back(im->sprite.name);
    if (const auto* t = o.get<plat::Text>(); t && t->enabled() && !t->text.empty())
        v.texts.push_back(t->text);
    if (const auto* b = o.get<plat::Button>(); b && b->enabled() && b->interactable)
        if (const plat::Text* label = label_of(o))
            v.buttons.push_back({label->text, plat::ui_box(o).centre, panel});
    for (const SceneObject* c : o.children()) read_ui(*c, panel, v);
}

int count_flashes(const SceneObject& o) {
    if (!o.active_in_hierarchy()) return 0;
    int n = o.name.starts_with("muzzle_flash") ? 1 : 0;
    for (const SceneObject* c : o.children()) n += count_flashes(*c);
    return n;
}

// The level's floor (0) and its walls and crates (9) hide what lies behind them.
constexpr plat::LayerMask level_layers = plat::layer_bit(layers::level) | plat::layer_bit(layers::walls);

// Seen: in front of the camera, inside the picture, and no level geometry between.
bool in_sight(plat::World& w, const plat::Camera& cam, Vec3 eye, Vec3 point) {
    const Vec3 vp = cam.world_to_viewport(point);
    if (vp.z <= 0 || vp.x < 0 || vp.x > 1 || vp.y < 0 || vp.y > 1) return false;
    auto hit = w.service<plat::Physics>().linecast(eye, point, level_layers);
    return !hit;
}
} // namespace

View look(plat::World& w) {
    plat::World::Scope scope(w);
    View v;
    for (SceneObject* root : w.roots()) read_ui(*root, root->name, v);
    if (const SceneObject* ammo = w.find("screens/ingame/ammo")) v.holds_firearm = plat::ui_shown(*ammo);

    for (SceneObject* root : w.roots())
        if (root->tag == "Player" && root->active_in_hierarchy() && !root->is_destroyed()) {
            v.has_self = true;
            v.self = root->position();
            v.flashes = count_flashes(*root);
            break;
        }

    const plat::Camera* cam = w.service<plat::Screen>().main_camera();
    if (!cam) return v;
    v.has_camera = true;
    v.eye = cam->object().position();
    v.look = cam->object().forward();
    if (!v.has_self) return v;

    for (SceneObject* root : w.roots()) {
        if (!looks_like_zombie(*root) || !standing(*root)) continue;
        const Vec3 chest = root->position() + Vec3{0, 1.2f, 0};
        if (!in_sight(w, *cam, v.eye, chest)) continue;
        v.zombies.push_back({chest, (chest - v.self).length()});
    }
    std::sort(v.zombies.begin(), v.zombies.end(),
              [](const SeenZombie& a, const SeenZombie& b) { return a.distance < b.distance; });
    for (SceneObject* root : w.roots())
        if (lies_in_view(*root) && in_sight(w, *cam, v.eye, root->position() + Vec3{0, 0.1f, 0}))
            v.pickups.push_back(root->position());
    const Vec3 self = v.self;
    std::sort(v.pickups.begin(), v.pickups.end(),
              [&](Vec3 a, Vec3 b) { return (a - self).sqr_length() < (b - self).sqr_length(); });
    return v;
}

} // namespace bot
