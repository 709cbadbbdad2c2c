// What the window draws of a scene, as plain data: one item per shape, in world space, with its
// colour. Built from Visuals and, for objects without one, from their solid colliders; an object
// whose Renderer is switched off is not drawn. Kept apart from the drawing so it can be tested.
#pragma once

#include "platform/core/handle.h"
#include "platform/core/math.h"

#include <array>
#include <memory>
#include <vector>

namespace plat {

class World;
class SceneObject;

struct DrawItem {
    enum class Kind { box, sphere, capsule, mesh };
    Kind kind = Kind::box;
    Vec3 position; // of the shape's centre
    Quat rotation;
    Vec3 size;    // box: full size; sphere: diameter in x; capsule: diameter in x, end to end in y
    int axis = 1; // capsule: 0 x, 1 y, 2 z in the shape's space
    Color color;
    bool unlit = false;
    // Mesh: triangles in the object's space, the object's transform, and what says the mesh changed.
    const std::vector<Vec3>* vertices = nullptr;
    const std::vector<int>* indices = nullptr;
    Vec3 scale = Vec3::one();
    std::weak_ptr<Life> owner;
    std::array<float, 4> key{};
};

// Every shape of the world's active objects, in scene order.
void collect_draw_items(World& w, std::vector<DrawItem>& out);

// The colour of an object's kind, so characters, zombies, pickups and ground differ at a glance: the
// world's enabled Palette's (platform/render/palette.h), else the default.
[[nodiscard]] Color kind_color(const SceneObject& o);

} // namespace plat
