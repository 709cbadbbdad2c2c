#include "apps/bot/view.h"

#include "flow/layers.h"
#include "platform/core/world.h"
#include "platform/physics/physics.h"
#include "platform/render/camera.h"
#include "platform/render/screen.h"
#include "platform/render/visual.h"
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

const SeenButton* View::button_beside(std::string_view label, std::string_view beside) const {
    for (const SeenButton& b : buttons)
        if (b.label == label && std::find(b.row.begin(), b.row.end(), beside) != b.row.end()) return &b;
    return nullptr;
}

const std::string* View::text_ending(std::string_view end) const {
    for (const std::string& t : texts)
        if (t.ends_with(end)) return &t;
    return nullptr;
}

namespace {
// A zombie looks like a zombie: the radar and the player see the same "enemy" bodies.
bool looks_like_zombie(const SceneObject& o) {
    return o.tag == "enemy" && o.active_in_hierarchy() && !o.is_destroyed();
}
// Another player's character, as its colour tells a player.
bool looks_like_player(const SceneObject& o) {
    return o.tag == "otherplayer" && o.active_in_hierarchy() && !o.is_destroyed();
}

// Drawn on the screen: a shape of its own, or its colliders when it has no Visual.
bool drawn(const SceneObject& o) {
    const auto* v = o.get<plat::Visual>();
    return v ? v->shape != "none" : true;
}

// The head a player sees: the figure's, not a hidden hit box, which stays up when the body falls.
const SceneObject* drawn_head(const SceneObject& o) {
    for (const SceneObject* c : o.children()) {
        if ((c->tag == "head" || c->name == "head") && drawn(*c)) return c;
        if (const SceneObject* h = drawn_head(*c)) return h;
    }
    return nullptr;
}

// Still on its feet: its head is where a standing body's head is, not on the ground.
bool standing(const SceneObject& o) {
    const SceneObject* head = drawn_head(o);
    return !head || head->position().y - o.position().y > 1.0f;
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
        if (const plat::Text* label = label_of(o)) {
            SeenButton seen{label->text, plat::ui_box(o).centre, panel, {}};
            if (const SceneObject* row = o.parent())
                for (const SceneObject* c : row->children())
                    if (c != &o && plat::ui_shown(*c))
                        if (const auto* t = c->get<plat::Text>(); t && t->enabled() && !t->text.empty())
                            seen.row.push_back(t->text);
            v.buttons.push_back(std::move(seen));
        }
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
        const bool zombie = looks_like_zombie(*root), player = !zombie && looks_like_player(*root);
        if ((!zombie && !player) || !standing(*root)) continue;
        const Vec3 chest = root->position() + Vec3{0, 1.2f, 0};
        if (!in_sight(w, *cam, v.eye, chest)) continue;
        (zombie ? v.zombies : v.players).push_back({chest, (chest - v.self).length()});
    }
    for (auto* list : {&v.zombies, &v.players})
        std::sort(list->begin(), list->end(),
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
