// The walkable mesh: baked from triangles and closed boxes into one Recast tile, or into a grid of
// tiles a few at a time.
#include "platform/nav/detail/nav_impl.h"

#include "platform/physics/character_controller.h"
#include "platform/physics/rigidbody.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <string>

namespace plat {

using namespace nav_detail;

namespace {

// Recast's complaints go to the world's log.
class BuildLog final : public rcContext {
public:
    // The log is kept by reference, so it must outlive this context; both bake paths build the
    // context on the stack around the world's log.
    explicit BuildLog(Log& l) : rcContext(true), log_(l) {}

protected:
    void doLog(const rcLogCategory category, const char* msg, const int len) override {
        // Warnings and progress messages are dropped. The text comes with its length, and that
        // length bounds the copy.
        if (category == RC_LOG_ERROR)
            log_.write("walkable mesh: " + std::string(msg, static_cast<size_t>(len)));
    }

private:
    Log& log_;
};

// The outline (x, z) of a set of points, for marking a solid box's footprint.
std::vector<Vec2> hull_2d(std::vector<Vec2> p) {
    // Sorting by x, then by z, lets two sweeps build the outline: one going up the list along one
    // side, one coming back along the other.
    std::sort(p.begin(), p.end(), [](Vec2 a, Vec2 b) { return a.x < b.x || (a.x == b.x && a.y < b.y); });
    if (p.size() < 3) return p;
    // Positive when o, a, b turn counter-clockwise with z taken as the second axis, zero when they
    // lie on one line or two neighbours coincide.
    auto turn = [](Vec2 o, Vec2 a, Vec2 b) { return (a.x - o.x) * (b.y - o.y) - (a.y - o.y) * (b.x - o.x); };
    std::vector<Vec2> h(2 * p.size());
    size_t k = 0;
    // Points that do not turn left are popped, so duplicates and points along an edge vanish. The
    // eight corners of an upright unit box give each (x, z) twice and come out as (0,0), (1,0),
    // (1,1), (0,1).
    for (size_t i = 0; i < p.size(); ++i) {
        while (k >= 2 && turn(h[k - 2], h[k - 1], p[i]) <= 0) --k;
        h[k++] = p[i];
    }
    // The limit t keeps the way back from popping the first chain, whose last point is where this
    // one starts.
    for (size_t i = p.size() - 1, t = k + 1; i > 0; --i) {
        while (k >= t && turn(h[k - 2], h[k - 1], p[i - 1]) <= 0) --k;
        h[k++] = p[i - 1];
    }
    // The second sweep ends on the starting point again, so that repeat is cut off. Points all on
    // one line leave two, which prepare then discards.
    h.resize(k - 1);
    return h;
}

// The callers treat these differently: build_one_tile gives up on anything but made, while
// build_tiles leaves the tile out and carries on, with empty passing silently.
enum class TileResult { failed, empty, too_many_vertices, too_many_polygons, unmade, made };

struct TileData {
    unsigned char* data = nullptr; // Detour's tile, which the caller frees or hands to the mesh
    int size = 0;
    int polys = 0;
};

// One tile from voxels to Detour's tile data; `cfg` is the tile's grid, border included.
TileResult build_tile(rcContext& ctx, const BakeInput& in, const rcConfig& cfg, const std::vector<int>& tris,
                      const std::vector<unsigned char>& areas, int tx, int tz, int max_polys,
                      const NavSettings& s, TileData& out) {
    // The full vertex list goes in for every tile because tris index into the whole of it; only
    // triangles and their areas are picked per tile.
    const int nv = static_cast<int>(in.verts.size() / 3);
    const int nt = static_cast<int>(tris.size() / 3);
    // Each intermediate result sits in an owning pointer, so an early return from any later step
    // releases what was built so far.
    std::unique_ptr<rcHeightfield, HeightfieldDel> solid(rcAllocHeightfield());
    if (!solid ||
        !rcCreateHeightfield(&ctx, *solid, cfg.width, cfg.height, cfg.bmin, cfg.bmax, cfg.cs, cfg.ch))
        return TileResult::failed;
    if (!rcRasterizeTriangles(&ctx, in.verts.data(), nv, tris.data(), areas.data(), nt, *solid,
                              cfg.walkableClimb))
        return TileResult::failed;
    // The order matters. The first filter turns low obstacles above walkable ground walkable, the
    // next two take away ledges and places without headroom. Run last, the first could bring back
    // spans the others had removed.
    rcFilterLowHangingWalkableObstacles(&ctx, cfg.walkableClimb, *solid);
    rcFilterLedgeSpans(&ctx, cfg.walkableHeight, cfg.walkableClimb, *solid);
    rcFilterWalkableLowHeightSpans(&ctx, cfg.walkableHeight, *solid);

    std::unique_ptr<rcCompactHeightfield, CompactDel> chf(rcAllocCompactHeightfield());
    if (!chf || !rcBuildCompactHeightfield(&ctx, cfg.walkableHeight, cfg.walkableClimb, *solid, *chf))
        return TileResult::failed;
    // The compact field holds what the later steps read, so the voxels are released here to keep
    // peak memory down.
    solid.reset();
    // Walkable ground shrinks by the agent's radius, so that a path for its centre keeps its body
    // clear of walls. Coming before the boxes are marked, the erosion does not spread out from the
    // cells they clear.
    if (!rcErodeWalkableArea(&ctx, cfg.walkableRadius, *chf)) return TileResult::failed;
    // Nothing stands inside a closed box; its top stays walkable.
    for (const Solid& box : in.solids) {
        if (box.max_x < cfg.bmin[0] || box.min_x > cfg.bmax[0] || box.max_z < cfg.bmin[2] ||
            box.min_z > cfg.bmax[2])
            continue;
        // The range reaches one cell below the box, to catch the floor it stands on, and stops two
        // cells short of its top. With ch 0.2 and a box from 0 to 1, ground from -0.2 to 0.6 is
        // cleared and the surface at 1 stays.
        rcMarkConvexPolyArea(&ctx, box.outline.data(), static_cast<int>(box.outline.size() / 3),
                             box.lo - cfg.ch, box.hi - 2 * cfg.ch, RC_NULL_AREA, *chf);
    }
    // The regions are grown from this distance field, so it has to be built first.
    if (!rcBuildDistanceField(&ctx, *chf)) return TileResult::failed;
    // Cells in the border get no walkable region, which makes the polygons end at the tile's edge
    // and lets neighbouring tiles meet there.
    if (!rcBuildRegions(&ctx, *chf, cfg.borderSize, cfg.minRegionArea, cfg.mergeRegionArea))
        return TileResult::failed;
    std::unique_ptr<rcContourSet, ContourDel> cset(rcAllocContourSet());
    if (!cset || !rcBuildContours(&ctx, *chf, cfg.maxSimplificationError, cfg.maxEdgeLen, *cset))
        return TileResult::failed;
    std::unique_ptr<rcPolyMesh, PolyMeshDel> pmesh(rcAllocPolyMesh());
    if (!pmesh || !rcBuildPolyMesh(&ctx, *cset, cfg.maxVertsPerPoly, *pmesh)) return TileResult::failed;
    std::unique_ptr<rcPolyMeshDetail, DetailDel> dmesh(rcAllocPolyMeshDetail());
    if (!dmesh ||
        !rcBuildPolyMeshDetail(&ctx, *pmesh, *chf, cfg.detailSampleDist, cfg.detailSampleMaxError, *dmesh))
        return TileResult::failed;
    if (pmesh->npolys == 0) return TileResult::empty;
    // Detour indexes a tile's vertices with 16 bits and refuses a count of 0xffff or more;
    // checking here gives the caller a clearer reason.
    if (pmesh->nverts >= 0xffff) return TileResult::too_many_vertices;
    // Zero means no limit, which is what the single-tile bake passes. The tiled bake passes what
    // fits in a polygon reference.
    if (max_polys > 0 && pmesh->npolys > max_polys) return TileResult::too_many_polygons;
    // Recast leaves the flags at zero, and Detour's filters reject a polygon that shares no flag
    // with them. Each polygon therefore gets the bit of its area, which the area masks are matched
    // against.
    for (int i = 0; i < pmesh->npolys; ++i) {
        pmesh->areas[i] = walkable_area;
        pmesh->flags[i] = static_cast<unsigned short>(1u << walkable_area);
    }

    // Zeroed so that the fields not set below, such as those for off-mesh links, mean none.
    dtNavMeshCreateParams params{};
    params.verts = pmesh->verts;
    params.vertCount = pmesh->nverts;
    params.polys = pmesh->polys;
    params.polyAreas = pmesh->areas;
    params.polyFlags = pmesh->flags;
    params.polyCount = pmesh->npolys;
    params.nvp = pmesh->nvp;
    params.detailMeshes = dmesh->meshes;
    params.detailVerts = dmesh->verts;
    params.detailVertsCount = dmesh->nverts;
    params.detailTris = dmesh->tris;
    params.detailTriCount = dmesh->ntris;
    // These are in world units, unlike the fields of cfg with the same names, which count cells.
    params.walkableHeight = s.agent_height;
    params.walkableRadius = s.agent_radius;
    params.walkableClimb = s.agent_climb;
    // Detour calls the second grid axis y; here it runs along the world's z.
    params.tileX = tx;
    params.tileY = tz;
    // The bounds come from the polygon mesh and not from cfg, because Recast has already taken the
    // border off them. With cfg's bounds the tile would be misplaced.
    rcVcopy(params.bmin, pmesh->bmin);
    rcVcopy(params.bmax, pmesh->bmax);
    params.cs = cfg.cs;
    params.ch = cfg.ch;
    params.buildBvTree = true;
    if (!dtCreateNavMeshData(&params, &out.data, &out.size)) return TileResult::unmade;
    out.polys = pmesh->npolys;
    return TileResult::made;
}

} // namespace

// The crowd and the query hold plain pointers to the mesh, so they go first. Agents keep their
// entries but lose their crowd index, which makes the next update place them afresh once there is
// a mesh again.
void Nav::Impl::drop_mesh() {
    slicing.reset();
    crowd.reset();
    query.reset();
    mesh.reset();
    polys = 0;
    for (auto& e : agents) {
        e->idx = -1;
        e->target_sent = false;
        e->holding = false;
    }
}

bool Nav::Impl::prepare(const NavGeometry& g, const NavSettings& s, BakeInput& in) const {
    // Triangles that name real vertices, in floats.
    in.verts.reserve(g.vertices.size() * 3);
    // One bad vertex refuses the whole bake, even if no triangle uses it, since the bounds below
    // are taken over all of them.
    for (const Vec3& v : g.vertices) {
        if (!finite3(v)) {
            w.log().write("walkable mesh: a vertex is not a finite number; bake refused");
            return false;
        }
        in.verts.insert(in.verts.end(), {v.x, v.y, v.z});
    }
    const int nv = static_cast<int>(g.vertices.size());
    int bad = 0;
    // One or two indices left over at the end are ignored: eight indices give two triangles.
    for (size_t i = 0; i + 2 < g.indices.size(); i += 3) {
        const int a = g.indices[i], b = g.indices[i + 1], c = g.indices[i + 2];
        if (a < 0 || b < 0 || c < 0 || a >= nv || b >= nv || c >= nv) {
            ++bad;
            continue;
        }
        in.tris.insert(in.tris.end(), {a, b, c});
    }
    if (bad > 0)
        w.log().write("walkable mesh: " + std::to_string(bad) + " triangles with bad indices dropped");
    const int nt = static_cast<int>(in.tris.size() / 3);
    in.triangles = nt;
    if (nt == 0) {
        w.log().write("walkable mesh: no triangles to bake");
        return false;
    }

    rcConfig& cfg = in.cfg;
    // The lower limits keep the divisions below from meeting a zero or negative cell size.
    cfg.cs = std::max(s.cell_size, 0.01f);
    cfg.ch = std::max(s.cell_height, 0.01f);
    cfg.walkableSlopeAngle = std::clamp(s.max_slope, 0.0f, 89.0f);
    // Height and radius round up and climb rounds down, so rounding does not let an agent through
    // where it does not fit. With ch 0.5 and cs 0.25, a height of 1.9 gives 4 cells, a climb of
    // 0.9 gives 1 and a radius of 0.6 gives 3. Three cells is Recast's minimum height.
    cfg.walkableHeight = std::max(3, static_cast<int>(std::ceil(s.agent_height / cfg.ch)));
    cfg.walkableClimb = std::max(0, static_cast<int>(std::floor(s.agent_climb / cfg.ch)));
    cfg.walkableRadius = std::max(0, static_cast<int>(std::ceil(s.agent_radius / cfg.cs)));
    cfg.maxEdgeLen = static_cast<int>(s.edge_max_length / cfg.cs);
    cfg.maxSimplificationError = s.edge_max_error;
    // The settings give the side of a square in cells and Recast wants its area: a side of 8
    // becomes 64 cells.
    cfg.minRegionArea = static_cast<int>(s.region_min_size * s.region_min_size);
    cfg.mergeRegionArea = static_cast<int>(s.region_merge_size * s.region_merge_size);
    // Six is the most vertices a Detour polygon can have.
    cfg.maxVertsPerPoly = 6;
    // Recast takes zero, which turns height sampling off, or at least 0.9 cells; anything smaller
    // is treated as off.
    cfg.detailSampleDist = s.detail_sample_distance < 0.9f ? 0 : cfg.cs * s.detail_sample_distance;
    cfg.detailSampleMaxError = cfg.ch * s.detail_sample_error;
    rcCalcBounds(in.verts.data(), nv, cfg.bmin, cfg.bmax);
    rcCalcGridSize(cfg.bmin, cfg.bmax, cfg.cs, &cfg.width, &cfg.height);
    // The product is taken in 64 bits because 50000 x 50000 already overflows an int. The limit
    // covers the whole grid, also when it will be baked in tiles, and is checked before any voxels
    // are allocated.
    if (cfg.width <= 0 || cfg.height <= 0 ||
        static_cast<long long>(cfg.width) * cfg.height > static_cast<long long>(s.max_cells)) {
        w.log().write("walkable mesh: " + std::to_string(cfg.width) + " x " + std::to_string(cfg.height) +
                      " cells is more than the " + std::to_string(s.max_cells) + " allowed; bake refused");
        return false;
    }

    const float up_cos = std::cos(cfg.walkableSlopeAngle * deg2rad);
    // Triangles start as unwalkable and are still passed on to be voxelised, so walls and steep
    // slopes go on blocking the way.
    in.areas.assign(static_cast<size_t>(nt), RC_NULL_AREA);
    for (int t = 0; t < nt; ++t) {
        const Vec3 a = g.vertices[in.tris[t * 3]], b = g.vertices[in.tris[t * 3 + 1]],
                   c = g.vertices[in.tris[t * 3 + 2]];
        const Vec3 n = cross(b - a, c - a).normalized();
        // The normal must point up more steeply than the slope limit allows: at 45 degrees its y
        // must exceed about 0.707. Winding counts, as a triangle wound the other way has a
        // negative y and stays unwalkable.
        if (n.y > up_cos) in.areas[t] = RC_WALKABLE_AREA;
    }
    for (const auto& box : g.solids) {
        std::vector<Vec2> pts;
        Solid solid;
        solid.lo = solid.hi = box[0].y;
        for (const Vec3& v : box) {
            pts.push_back({v.x, v.z});
            solid.lo = std::min(solid.lo, v.y);
            solid.hi = std::max(solid.hi, v.y);
        }
        const std::vector<Vec2> outline = hull_2d(pts);
        // A footprint without area cannot be marked, and a box of two cells or less has no room
        // for the range build_tile clears below its top.
        if (outline.size() < 3 || solid.hi - solid.lo <= 2 * cfg.ch) continue;
        solid.min_x = solid.max_x = outline[0].x;
        solid.min_z = solid.max_z = outline[0].y;
        for (const Vec2& p : outline) {
            // The marking reads only x and z from the outline; the height range is passed
            // separately, so the y stored here just fills the triple.
            solid.outline.insert(solid.outline.end(), {p.x, solid.lo, p.y});
            solid.min_x = std::min(solid.min_x, p.x);
            solid.max_x = std::max(solid.max_x, p.x);
            solid.min_z = std::min(solid.min_z, p.y);
            solid.max_z = std::max(solid.max_z, p.y);
        }
        in.solids.push_back(std::move(solid));
    }
    return true;
}

// Takes over the mesh. The members are replaced only after query and crowd have both been set up
// on it, so a failure leaves them as they were and frees the new mesh.
bool Nav::Impl::adopt(std::unique_ptr<dtNavMesh, NavMeshDel> nm, const NavSettings& s) {
    std::unique_ptr<dtNavMeshQuery, QueryDel> q(dtAllocNavMeshQuery());
    std::unique_ptr<dtCrowd, CrowdDel> cr(dtAllocCrowd());
    if (!q || dtStatusFailed(q->init(nm.get(), max_query_nodes)) || !cr ||
        !cr->init(std::max(1, s.max_agents), std::max(s.max_agent_radius, 0.1f), nm.get())) {
        w.log().write("walkable mesh: queries could not be set up");
        return false;
    }
    dtObstacleAvoidanceParams avoid;
    // The crowd hands out its parameters read-only, so slot 0 is copied, changed and put back. It
    // is the slot params_for gives to every agent.
    std::memcpy(&avoid, cr->getObstacleAvoidanceParams(0), sizeof(avoid));
    avoid.velBias = 0.5f;
    avoid.adaptiveDivs = 5;
    avoid.adaptiveRings = 2;
    avoid.adaptiveDepth = 1;
    cr->setObstacleAvoidanceParams(0, &avoid);
    // Moving the owner does not move the mesh itself, so the pointers that query and crowd took
    // during set-up stay valid.
    mesh = std::move(nm);
    query = std::move(q);
    crowd = std::move(cr);
    // A new crowd starts with default filters. Writing the known masks back under the same numbers
    // keeps the slots already handed out correct after a rebake.
    for (size_t i = 0; i < filter_masks.size(); ++i)
        set_filter(*crowd->getEditableFilter(static_cast<int>(i)), filter_masks[i]);
    return true;
}

// The old mesh goes before the new input is checked, so a refused bake leaves no mesh at all. With
// sliced set, true can mean either finished or merely started.
bool Nav::Impl::build(const NavGeometry& g, const NavSettings& s, bool sliced) {
    drop_mesh();
    BakeInput in;
    if (!prepare(g, s, in)) return false;
    // Tiles slow paths down (more, smaller polygons where they meet): only when a frame must not
    // bake it all.
    const bool large =
        static_cast<long long>(in.cfg.width) * in.cfg.height > static_cast<long long>(s.slice_above_cells);
    if (!sliced || !large) return build_one_tile(in, s);
    return begin_tiles(std::move(in), s);
}

bool Nav::Impl::build_one_tile(BakeInput& in, const NavSettings& s) {
    BuildLog ctx(w.log());
    TileData t;
    // The whole grid is one tile at 0, 0 without a polygon limit, and the triangle list is used as
    // it stands.
    switch (build_tile(ctx, in, in.cfg, in.tris, in.areas, 0, 0, 0, s, t)) {
    case TileResult::made:
        break;
    case TileResult::failed:
        return false;
    case TileResult::empty:
        w.log().write("walkable mesh: nothing walkable in " + std::to_string(in.triangles) + " triangles");
        return false;
    case TileResult::too_many_vertices:
    case TileResult::too_many_polygons:
        w.log().write("walkable mesh: too many vertices for one tile; bake refused");
        return false;
    case TileResult::unmade:
        w.log().write("walkable mesh: the polygons did not make a mesh");
        return false;
    }
    std::unique_ptr<dtNavMesh, NavMeshDel> nm(dtAllocNavMesh());
    // With this flag the mesh frees the tile data, but only once it has accepted it; on failure
    // the data still belongs to this function.
    if (!nm || dtStatusFailed(nm->init(t.data, t.size, DT_TILE_FREE_DATA))) {
        dtFree(t.data);
        w.log().write("walkable mesh: the mesh could not be set up");
        return false;
    }
    if (!adopt(std::move(nm), s)) return false;
    polys = t.polys;
    w.log().write("walkable mesh: " + std::to_string(polys) + " polygons from " +
                  std::to_string(in.triangles) + " triangles");
    return true;
}

bool Nav::Impl::begin_tiles(BakeInput in, const NavSettings& s) {
    rcConfig& cfg = in.cfg;
    cfg.tileSize = std::clamp(s.tile_cells, 16, 1024);
    // The margin gives erosion and region building real ground beyond the tile's edge, so both
    // sides of a seam come out alike. A radius of 3 cells gives a border of 6, and a 64-cell tile
    // is then built on a 76-cell grid.
    cfg.borderSize = cfg.walkableRadius + 3;
    auto tb = std::make_unique<TiledBake>();
    // Rounds up so that a partly filled last tile counts: 130 cells in tiles of 64 make 3.
    tb->tiles_x = (cfg.width + cfg.tileSize - 1) / cfg.tileSize;
    tb->tiles_z = (cfg.height + cfg.tileSize - 1) / cfg.tileSize;
    const int tiles = tb->tiles_x * tb->tiles_z;
    // A polygon's reference holds its tile, its index and a salt of at least ten bits in 32.
    const int tile_bits = static_cast<int>(dtIlog2(dtNextPow2(static_cast<unsigned>(tiles))));
    if (tile_bits > 14) {
        w.log().write("walkable mesh: " + std::to_string(tiles) +
                      " tiles are more than one mesh holds; bake refused");
        return false;
    }
    // Tile and polygon bits share 22, leaving ten for the salt. 100 tiles round up to 128, which
    // takes 7 bits and leaves 15, or 32768 polygons per tile.
    tb->max_tile_polys = 1 << (22 - tile_bits);
    const float tile_width = static_cast<float>(cfg.tileSize) * cfg.cs;
    dtNavMeshParams params{};
    // Detour finds tiles from this origin and width, so build_tiles must place its tiles by the
    // same numbers.
    rcVcopy(params.orig, cfg.bmin);
    params.tileWidth = tile_width;
    params.tileHeight = tile_width;
    params.maxTiles = tiles;
    params.maxPolys = tb->max_tile_polys;
    std::unique_ptr<dtNavMesh, NavMeshDel> nm(dtAllocNavMesh());
    if (!nm || dtStatusFailed(nm->init(&params))) {
        w.log().write("walkable mesh: the mesh could not be set up");
        return false;
    }

    // Each triangle goes to every tile whose grid, border included, it reaches.
    tb->tile_tris.resize(static_cast<size_t>(tiles));
    const float border = static_cast<float>(cfg.borderSize) * cfg.cs;
    // The clamp is needed at the rim: subtracting the border can give -1, and a vertex on the far
    // edge can give count.
    auto tile_of = [&](float v, float orig, int count) {
        return std::clamp(static_cast<int>(std::floor((v - orig) / tile_width)), 0, count - 1);
    };
    for (int t = 0; t < in.triangles; ++t) {
        float lo_x = INFINITY, hi_x = -INFINITY, lo_z = INFINITY, hi_z = -INFINITY;
        for (int k = 0; k < 3; ++k) {
            const float* v = &in.verts[static_cast<size_t>(in.tris[t * 3 + k]) * 3];
            lo_x = std::min(lo_x, v[0]);
            hi_x = std::max(hi_x, v[0]);
            lo_z = std::min(lo_z, v[2]);
            hi_z = std::max(hi_z, v[2]);
        }
        // With tiles 16 wide and a border of 2, a triangle from x 17 to 20 reaches from 15 to 22
        // and goes to tiles 0 and 1, though it lies wholly in tile 1.
        const int x0 = tile_of(lo_x - border, cfg.bmin[0], tb->tiles_x);
        const int x1 = tile_of(hi_x + border, cfg.bmin[0], tb->tiles_x);
        const int z0 = tile_of(lo_z - border, cfg.bmin[2], tb->tiles_z);
        const int z1 = tile_of(hi_z + border, cfg.bmin[2], tb->tiles_z);
        for (int z = z0; z <= z1; ++z)
            for (int x = x0; x <= x1; ++x)
                tb->tile_tris[static_cast<size_t>(z * tb->tiles_x + x)].push_back(t);
    }
    // The mesh goes live while still empty, so queries and agents can use each tile as soon as it
    // is added.
    if (!adopt(std::move(nm), s)) return false;
    tb->in = std::move(in);
    // Set last, so that a failure above does not leave a bake in progress.
    slicing = std::move(tb);
    return true;
}

// Needs a bake in progress. It resumes at tb.next, and the call that reaches the last tile also
// ends the bake.
void Nav::Impl::build_tiles(int count, const NavSettings& s) {
    TiledBake& tb = *slicing;
    const rcConfig& whole = tb.in.cfg;
    const int tiles = tb.tiles_x * tb.tiles_z;
    const float tile_width = static_cast<float>(whole.tileSize) * whole.cs;
    const float border = static_cast<float>(whole.borderSize) * whole.cs;
    BuildLog ctx(w.log());
    std::vector<int> tris;
    std::vector<unsigned char> areas;
    const int built_before = tb.built;
    int tried = 0;
    while (tried < count && tb.next < tiles) {
        const int tx = tb.next % tb.tiles_x, tz = tb.next / tb.tiles_x;
        const std::vector<int>& mine = tb.tile_tris[static_cast<size_t>(tb.next)];
        // Moved on before the work, so a tile that fails is not tried again.
        ++tb.next;
        if (mine.empty()) continue; // nothing there: not worth a slice
        ++tried;
        tris.clear();
        areas.clear();
        // Areas are copied in step with the triangles, since Recast pairs them by position.
        for (const int t : mine) {
            tris.insert(tris.end(), {tb.in.tris[t * 3], tb.in.tris[t * 3 + 1], tb.in.tris[t * 3 + 2]});
            areas.push_back(tb.in.areas[static_cast<size_t>(t)]);
        }
        rcConfig cfg = whole;
        cfg.width = cfg.tileSize + cfg.borderSize * 2;
        cfg.height = cfg.width;
        // Only x and z change; the height range stays that of the whole level. With an origin of
        // 0, tiles 16 wide and a border of 2, tile 1 covers 14 to 34.
        cfg.bmin[0] = whole.bmin[0] + static_cast<float>(tx) * tile_width - border;
        cfg.bmin[2] = whole.bmin[2] + static_cast<float>(tz) * tile_width - border;
        cfg.bmax[0] = whole.bmin[0] + static_cast<float>(tx + 1) * tile_width + border;
        cfg.bmax[2] = whole.bmin[2] + static_cast<float>(tz + 1) * tile_width + border;
        TileData t;
        const std::string where = "walkable mesh: tile " + std::to_string(tx) + ", " + std::to_string(tz);
        switch (build_tile(ctx, tb.in, cfg, tris, areas, tx, tz, tb.max_tile_polys, s, t)) {
        case TileResult::made:
            if (dtStatusFailed(mesh->addTile(t.data, t.size, DT_TILE_FREE_DATA, 0, nullptr))) {
                dtFree(t.data);
                w.log().write(where + " did not fit the mesh; left out");
                break;
            }
            polys += t.polys;
            ++tb.built;
            break;
        case TileResult::empty:
            break;
        case TileResult::failed:
            w.log().write(where + " could not be baked; left out");
            break;
        case TileResult::too_many_vertices:
        case TileResult::too_many_polygons:
            w.log().write(where + " has too many polygons; left out");
            break;
        case TileResult::unmade:
            w.log().write(where + ": the polygons did not make a mesh; left out");
            break;
        }
    }
    // Done once per batch, and only if ground was added, since new tiles can open routes to
    // targets that were out of reach.
    if (tb.built > built_before) replan_short_paths();
    if (tb.next < tiles) return;
    // Copied out because both endings below destroy the bake that tb refers to.
    const int triangles = tb.in.triangles, built = tb.built;
    // A bake without a single polygon gives up its empty mesh, so the mesh pointer does not pass
    // for a usable result.
    if (polys == 0) {
        w.log().write("walkable mesh: nothing walkable in " + std::to_string(triangles) + " triangles");
        drop_mesh();
        return;
    }
    slicing.reset();
    w.log().write("walkable mesh: " + std::to_string(polys) + " polygons from " + std::to_string(triangles) +
                  " triangles in " + std::to_string(built) + " tiles");
}

// Static level geometry of the scene.
NavGeometry Nav::Impl::scene_geometry(const NavSettings& s) const {
    NavGeometry g;
    for (Collider* c : w.find_all<Collider>()) {
        if (c->is_trigger || !(layer_bit(c->object().layer()) & s.layers)) continue;
        // Bodies that can move are left out, because the mesh would keep their shape where they
        // stood during the bake.
        if (dynamic_cast<CharacterController*>(c) || c->attached_rigidbody()) continue;
        bool character = false;
        // The search goes up through the parents, so a collider on a child of a character or agent
        // is left out as well.
        for (SceneObject* o = c->object_ptr(); o && !character; o = o->parent())
            character = o->get<CharacterController>() || o->get<NavAgent>();
        if (!character) c->surface(g);
    }
    return g;
}

bool Nav::Impl::ensure_mesh(Nav& nav) {
    if (mesh) return true;
    // One attempt per flag: without it, a scene with nothing walkable would be baked again on
    // every call.
    if (scene_tried) return false;
    nav.bake_scene();
    return mesh != nullptr;
}

bool Nav::bake(const NavGeometry& g) {
    return impl_->build(g, settings, false);
}

bool Nav::bake_scene() {
    impl_->scene_tried = true;
    return impl_->build(impl_->scene_geometry(settings), settings, false);
}

bool Nav::begin_bake(const NavGeometry& g) {
    return impl_->build(g, settings, true);
}

void Nav::bake_step() {
    // At least one tile per call, so a setting of zero cannot stall the bake.
    if (impl_->slicing) impl_->build_tiles(std::max(1, settings.tiles_per_frame), settings);
}

bool Nav::baking() const {
    return impl_->slicing != nullptr;
}

void Nav::frame_begin() {
    bake_step();
}

void Nav::scene_loaded() {
    // Started now, so that the first query of the level does not pay for it.
    if (impl_->scene_tried) return;
    impl_->scene_tried = true;
    // The result is not needed here: without a mesh, ensure_mesh reports false because the attempt
    // is already marked.
    impl_->build(impl_->scene_geometry(settings), settings, true);
}

bool Nav::has_mesh() const {
    // During a sliced bake the mesh exists before its first tile, so the polygon count is checked
    // too.
    return impl_->mesh != nullptr && impl_->polys > 0;
}

int Nav::polygon_count() const {
    return impl_->polys;
}

} // namespace plat
