// The walkable mesh's insides, shared by nav.cpp (the service), nav_bake.cpp (the mesh),
// nav_queries.cpp (points and paths) and nav_crowd.cpp (agents) only.
//
// The walkable mesh on Recast (one tile, or a grid of tiles when a large one is baked over frames)
// and the agents on Detour's crowd.
//
// Bake: triangles are rasterised into voxels of cell_size by cell_height; a triangle is walkable
// where its front (the cross product of its first two edges) faces up within max_slope. Spans too
// low for an agent, ledges and the inside of closed boxes are dropped, the walkable area is shrunk
// by the agent radius, and what is left becomes convex polygons with a detail mesh for heights.
// Every polygon gets area 0 and flag bit 0, so an area mask is a polygon flag filter.
//
// A tiled bake voxelises each tile with a border of agent radius + 3 cells of its neighbours'
// ground, so that tiles shrink and cut their edges alike and Detour joins them where they meet.
// The triangles are sorted into the tiles they reach once, when the bake starts; the mesh, its
// query and the crowd exist from then on and tiles are added to them as they are built.
//
// Agents: each enabled NavAgent is one crowd agent. Before the crowd updates, an agent whose object
// was moved by someone else is put back where the object is, changed settings are handed over and
// new destinations requested; after it, the object takes the agent's position and turns toward its
// velocity. Stopping distance is ours: within it the agent is asked to stand still.
#pragma once

#include "platform/core/log.h"
#include "platform/core/world.h"
#include "platform/nav/nav.h"
#include "platform/nav/nav_agent.h"

#include <DetourCommon.h>
#include <DetourCrowd.h>
#include <DetourNavMesh.h>
#include <DetourNavMeshBuilder.h>
#include <DetourNavMeshQuery.h>
#include <Recast.h>

#include <array>
#include <cmath>
#include <memory>
#include <unordered_map>
#include <vector>

namespace plat {

namespace nav_detail {

inline constexpr int max_query_nodes = 2048;
inline constexpr int max_path_polys = 256;
inline constexpr float teleport_distance = 0.05f; // the object moved by more than this: put the agent there
inline const float placement_extents[3] = {2.0f, 4.0f, 2.0f};
inline const float destination_extents[3] = {5.0f, 5.0f, 5.0f};

struct HeightfieldDel {
    void operator()(rcHeightfield* p) const { rcFreeHeightField(p); }
};
struct CompactDel {
    void operator()(rcCompactHeightfield* p) const { rcFreeCompactHeightfield(p); }
};
struct ContourDel {
    void operator()(rcContourSet* p) const { rcFreeContourSet(p); }
};
struct PolyMeshDel {
    void operator()(rcPolyMesh* p) const { rcFreePolyMesh(p); }
};
struct DetailDel {
    void operator()(rcPolyMeshDetail* p) const { rcFreePolyMeshDetail(p); }
};
struct NavMeshDel {
    void operator()(dtNavMesh* p) const { dtFreeNavMesh(p); }
};
struct QueryDel {
    void operator()(dtNavMeshQuery* p) const { dtFreeNavMeshQuery(p); }
};
struct CrowdDel {
    void operator()(dtCrowd* p) const { dtFreeCrowd(p); }
};

inline bool finite3(Vec3 v) {
    return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z);
}

inline void to_floats(Vec3 v, float* out) {
    out[0] = v.x;
    out[1] = v.y;
    out[2] = v.z;
}
inline Vec3 from_floats(const float* f) {
    return {f[0], f[1], f[2]};
}

// A closed box's footprint, to clear the inside of.
struct Solid {
    std::vector<float> outline; // x, y, z corners at its foot
    float lo = 0, hi = 0;
    float min_x = 0, max_x = 0, min_z = 0, max_z = 0;
};

// What every tile of a bake reads: the triangles in floats, which of them face up, the closed
// boxes, and the grid of the whole bake.
struct BakeInput {
    std::vector<float> verts;
    std::vector<int> tris;
    std::vector<unsigned char> areas; // one a triangle
    std::vector<Solid> solids;
    rcConfig cfg{};
    int triangles = 0;
};

// A bake cut into square tiles, built a few at a time, row by row.
struct TiledBake {
    BakeInput in;
    int tiles_x = 0, tiles_z = 0;
    int max_tile_polys = 0;
    std::vector<std::vector<int>> tile_tris; // the triangles each tile rasterises
    int next = 0;                            // the next tile to build
    int built = 0;                           // tiles that had ground
};

struct AgentEntry {
    uint32_t id = 0;
    NavAgent* a = nullptr;
    int idx = -1;        // crowd slot; -1 while off the mesh
    bool warned = false; // said once that it is off the mesh
    Vec3 placed_at;      // where we last put the object
    bool target_sent = false;
    Vec3 target;          // the destination last requested
    bool holding = false; // within stopping distance
    float remaining = 0;
    dtCrowdAgentParams params{};
};

} // namespace nav_detail

struct Nav::Impl {
    using AgentEntry = nav_detail::AgentEntry;
    World& w;
    std::unique_ptr<dtNavMesh, nav_detail::NavMeshDel> mesh;
    std::unique_ptr<dtNavMeshQuery, nav_detail::QueryDel> query;
    std::unique_ptr<dtCrowd, nav_detail::CrowdDel> crowd;
    int polys = 0;
    std::unique_ptr<nav_detail::TiledBake> slicing; // tiles still to come
    bool scene_tried = false;                       // the scene was baked (or found empty) since it loaded
    uint32_t next_id = 1;
    std::vector<std::unique_ptr<AgentEntry>> agents;
    std::unordered_map<uint32_t, AgentEntry*> by_id;
    std::vector<AreaMask> filter_masks; // crowd filter slot i lets these areas through
    explicit Impl(World& world) : w(world) {}

    AgentEntry* find(const NavAgent& a) const {
        auto it = by_id.find(a.id_);
        return it == by_id.end() ? nullptr : it->second;
    }
    static void set_filter(dtQueryFilter& f, AreaMask mask) {
        f.setIncludeFlags(static_cast<unsigned short>(mask & 0xffffu));
        f.setExcludeFlags(0);
    }
    dtQueryFilter filter(AreaMask mask) const {
        dtQueryFilter f;
        set_filter(f, mask);
        return f;
    }

    // --- the mesh (nav_bake.cpp) ------------------------------------------------------------------

    void drop_mesh();
    // Baked whole now, or (`sliced` and large) tile by tile over the frames to come.
    bool build(const NavGeometry& g, const NavSettings& s, bool sliced);
    // Triangles, areas and the grid, checked; false (and a log line) when refused.
    bool prepare(const NavGeometry& g, const NavSettings& s, nav_detail::BakeInput& in) const;
    // The query and the crowd on a new mesh.
    bool adopt(std::unique_ptr<dtNavMesh, nav_detail::NavMeshDel> nm, const NavSettings& s);
    bool build_one_tile(nav_detail::BakeInput& in, const NavSettings& s);
    bool begin_tiles(nav_detail::BakeInput in, const NavSettings& s);
    // The next `count` tiles; at the last, the bake is told in the log (or dropped when empty).
    void build_tiles(int count, const NavSettings& s);
    // Static level geometry of the scene.
    NavGeometry scene_geometry(const NavSettings& s) const;
    bool ensure_mesh(Nav& nav);

    // --- points (nav_queries.cpp) -----------------------------------------------------------------

    bool snap(Vec3 p, AreaMask mask, const float* extents, dtPolyRef& ref, float* out) const;

    // --- agents (nav_crowd.cpp) -------------------------------------------------------------------

    // The crowd's filter slot for an area mask.
    unsigned char filter_slot(AreaMask mask);
    dtCrowdAgentParams params_for(const NavAgent& a);
    static bool same(const dtCrowdAgentParams& x, const dtCrowdAgentParams& y);
    bool place(AgentEntry& e);
    void unplace(AgentEntry& e);
    void request(AgentEntry& e);
    // New ground was baked: agents whose path stops short (or never started) plan again.
    void replan_short_paths();
    // Along the corners the crowd knows, then straight on to its target.
    float path_left(const dtCrowdAgent& ag) const;
    void update(float dt);
};

} // namespace plat
