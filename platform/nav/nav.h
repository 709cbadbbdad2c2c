// The walkable mesh of one world and the agents that walk on it.
//
// The mesh is baked from static level geometry: the box and mesh colliders of the scene that are
// not triggers and belong to no body, controller or agent. It is baked when a scene loads (in a
// world built without a scene load, the first time an agent or a query needs it); bake() and
// bake_scene() bake at once. Surfaces grow walkable polygons where their front faces up within
// max_slope; the inside of closed boxes never does. Every walkable polygon is in area 0, so area
// mask 1 (walkable_areas) means "walkable".
//
// A mesh baked at once, and a small level, is one tile. A level of more than slice_above_cells
// cells is cut into square tiles when it loads (or begin_bake is given it), and tiles_per_frame of
// them are baked at the start of each frame until all are done. Meanwhile queries answer on the
// tiles baked so far: a point or path over ground still to come is none (or partial), a
// destination there is kept and tried when it is baked, and an agent standing there waits, placed
// once its tile is in. Paths on tiles cost more than on one tile (more polygons where tiles meet).
//
// Agents move in the world's animation pass (after routines have set their destinations), each
// along its own path at its own speed, steering around the others.
#pragma once

#include "platform/core/math.h"
#include "platform/core/service.h"
#include "platform/physics/collider.h"
#include "platform/physics/physics.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

namespace plat {

class NavAgent;

using AreaMask = uint32_t;
inline constexpr AreaMask all_areas = 0xffffffffu;
inline constexpr int walkable_area = 0;
inline constexpr AreaMask walkable_areas = 1u << walkable_area;

struct NavSettings {
    float cell_size = 0.3f;   // horizontal grain of the bake, units
    float cell_height = 0.2f; // vertical grain
    float agent_height = 2.0f;
    float agent_radius = 0.5f; // walls are kept this far from the walkable edge
    float agent_climb = 0.4f;  // steps up to this height are walkable
    float max_slope = 45.0f;   // degrees
    float region_min_size = 8; // cells across: smaller islands are dropped
    float region_merge_size = 20;
    float edge_max_length = 12;        // units
    float edge_max_error = 1.3f;       // cells
    float detail_sample_distance = 6;  // cells
    float detail_sample_error = 1;     // cell heights
    int max_cells = 4096 * 4096;       // a bake larger than this is refused
    int slice_above_cells = 512 * 512; // a larger scene is baked tile by tile
    int tile_cells = 64;               // cells across a tile, 16 to 1024
    int tiles_per_frame = 1;           // tiles a sliced bake adds each frame, at least one
    int max_agents = 256;
    float max_agent_radius = 1.0f;
    LayerMask layers = all_layers; // scene colliders baked from
};

// How far a path goes: to the destination, as near to it as the mesh allows, or nowhere.
enum class PathStatus { none, partial, full };

// Triangles (and closed boxes) to bake from, world space; see plat::Surface and add_box_surface.
using NavGeometry = Surface;

class Nav final : public Service {
public:
    explicit Nav(World& w);
    ~Nav() override;

    NavSettings settings;

    // Replaces the walkable mesh at once, one tile. False (and a log line) when nothing walkable
    // came of it.
    bool bake(const NavGeometry& g);
    bool bake_scene();
    // Starts replacing the walkable mesh: a small one is baked now, a large one over the frames to
    // come. False (and a log line) when the geometry is refused or nothing walkable came of it now.
    bool begin_bake(const NavGeometry& g);
    // One frame's share of a sliced bake; each frame calls it at its start.
    void bake_step();
    // Tiles of a sliced bake are still to come.
    [[nodiscard]] bool baking() const;
    // Some ground is walkable (while baking: some has been baked).
    [[nodiscard]] bool has_mesh() const;
    [[nodiscard]] int polygon_count() const;

    // The walkable point nearest to `p` no farther than `max_distance`, or none.
    [[nodiscard]] std::optional<Vec3> nearest_point(Vec3 p, float max_distance, AreaMask mask = all_areas);
    // The corner points of a walkable path from `from` to `to` (both snapped to the mesh) into
    // `corners`, which is emptied first: up to `to` (full), or to the point nearest it that can be
    // reached (partial); none when either end is off the mesh.
    PathStatus find_path(Vec3 from, Vec3 to, std::vector<Vec3>& corners, AreaMask mask = all_areas);

    // Agents on the mesh; for tests and benchmarks.
    [[nodiscard]] int agent_count() const;

private:
    friend class NavAgent;
    // The agents' side.
    void add(NavAgent& a);
    void remove(NavAgent& a);
    [[nodiscard]] bool placed(const NavAgent& a) const;
    [[nodiscard]] Vec3 velocity(const NavAgent& a) const;
    [[nodiscard]] float remaining_distance(const NavAgent& a) const;
    [[nodiscard]] bool has_path(const NavAgent& a) const;
    [[nodiscard]] bool path_pending(const NavAgent& a) const;
    // Walkable ground lies near enough to `p` to walk to (true while no mesh is baked yet, and
    // while a sliced bake may still bring it).
    [[nodiscard]] bool near_walkable(Vec3 p, AreaMask mask);

    void frame_begin() override;
    void animate(float dt) override;
    void scene_loaded() override;
    void scene_unloaded() override;

    struct Impl; // platform/nav/detail/nav_impl.h
    std::unique_ptr<Impl> impl_;
};

} // namespace plat
