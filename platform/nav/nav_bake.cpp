// The walkable mesh: baked from triangles and closed boxes into one Recast tile.
#include "platform/nav/nav_impl.h"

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
    explicit BuildLog(Log& l) : rcContext(true), log_(l) {}

protected:
    void doLog(const rcLogCategory category, const char* msg, const int len) override {
        if (category == RC_LOG_ERROR)
            log_.write("walkable mesh: " + std::string(msg, static_cast<size_t>(len)));
    }

private:
    Log& log_;
};

// The outline (x, z) of a set of points, for marking a solid box's footprint.
std::vector<Vec2> hull_2d(std::vector<Vec2> p) {
    std::sort(p.begin(), p.end(), [](Vec2 a, Vec2 b) { return a.x < b.x || (a.x == b.x && a.y < b.y); });
    if (p.size() < 3) return p;
    auto turn = [](Vec2 o, Vec2 a, Vec2 b) { return (a.x - o.x) * (b.y - o.y) - (a.y - o.y) * (b.x - o.x); };
    std::vector<Vec2> h(2 * p.size());
    size_t k = 0;
    for (size_t i = 0; i < p.size(); ++i) {
        while (k >= 2 && turn(h[k - 2], h[k - 1], p[i]) <= 0) --k;
        h[k++] = p[i];
    }
    for (size_t i = p.size() - 1, t = k + 1; i > 0; --i) {
        while (k >= t && turn(h[k - 2], h[k - 1], p[i - 1]) <= 0) --k;
        h[k++] = p[i - 1];
    }
    h.resize(k - 1);
    return h;
}

} // namespace

void Nav::Impl::drop_mesh() {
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

bool Nav::Impl::build(const NavGeometry& g, const NavSettings& s) {
    drop_mesh();
    BuildLog ctx(w.log());
    // Triangles that name real vertices, in floats.
    std::vector<float> verts;
    verts.reserve(g.vertices.size() * 3);
    for (const Vec3& v : g.vertices) {
        if (!finite3(v)) {
            w.log().write("walkable mesh: a vertex is not a finite number; bake refused");
            return false;
        }
        verts.insert(verts.end(), {v.x, v.y, v.z});
    }
    const int nv = static_cast<int>(g.vertices.size());
    std::vector<int> tris;
    int bad = 0;
    for (size_t i = 0; i + 2 < g.indices.size(); i += 3) {
        const int a = g.indices[i], b = g.indices[i + 1], c = g.indices[i + 2];
        if (a < 0 || b < 0 || c < 0 || a >= nv || b >= nv || c >= nv) {
            ++bad;
            continue;
        }
        tris.insert(tris.end(), {a, b, c});
    }
    if (bad > 0)
        w.log().write("walkable mesh: " + std::to_string(bad) + " triangles with bad indices dropped");
    const int nt = static_cast<int>(tris.size() / 3);
    if (nt == 0) {
        w.log().write("walkable mesh: no triangles to bake");
        return false;
    }

    rcConfig cfg{};
    cfg.cs = std::max(s.cell_size, 0.01f);
    cfg.ch = std::max(s.cell_height, 0.01f);
    cfg.walkableSlopeAngle = std::clamp(s.max_slope, 0.0f, 89.0f);
    cfg.walkableHeight = std::max(3, static_cast<int>(std::ceil(s.agent_height / cfg.ch)));
    cfg.walkableClimb = std::max(0, static_cast<int>(std::floor(s.agent_climb / cfg.ch)));
    cfg.walkableRadius = std::max(0, static_cast<int>(std::ceil(s.agent_radius / cfg.cs)));
    cfg.maxEdgeLen = static_cast<int>(s.edge_max_length / cfg.cs);
    cfg.maxSimplificationError = s.edge_max_error;
    cfg.minRegionArea = static_cast<int>(s.region_min_size * s.region_min_size);
    cfg.mergeRegionArea = static_cast<int>(s.region_merge_size * s.region_merge_size);
    cfg.maxVertsPerPoly = 6;
    cfg.detailSampleDist = s.detail_sample_distance < 0.9f ? 0 : cfg.cs * s.detail_sample_distance;
    cfg.detailSampleMaxError = cfg.ch * s.detail_sample_error;
    rcCalcBounds(verts.data(), nv, cfg.bmin, cfg.bmax);
    rcCalcGridSize(cfg.bmin, cfg.bmax, cfg.cs, &cfg.width, &cfg.height);
    if (cfg.width <= 0 || cfg.height <= 0 ||
        static_cast<long long>(cfg.width) * cfg.height > static_cast<long long>(s.max_cells)) {
        w.log().write("walkable mesh: " + std::to_string(cfg.width) + " x " + std::to_string(cfg.height) +
                      " cells is more than the " + std::to_string(s.max_cells) + " allowed; bake refused");
        return false;
    }

    std::unique_ptr<rcHeightfield, HeightfieldDel> solid(rcAllocHeightfield());
    if (!solid ||
        !rcCreateHeightfield(&ctx, *solid, cfg.width, cfg.height, cfg.bmin, cfg.bmax, cfg.cs, cfg.ch))
        return false;
    const float up_cos = std::cos(cfg.walkableSlopeAngle * deg2rad);
    std::vector<unsigned char> areas(static_cast<size_t>(nt), RC_NULL_AREA);
    for (int t = 0; t < nt; ++t) {
        const Vec3 a = g.vertices[tris[t * 3]], b = g.vertices[tris[t * 3 + 1]],
                   c = g.vertices[tris[t * 3 + 2]];
        const Vec3 n = cross(b - a, c - a).normalized();
        if (n.y > up_cos) areas[t] = RC_WALKABLE_AREA;
    }
    if (!rcRasterizeTriangles(&ctx, verts.data(), nv, tris.data(), areas.data(), nt, *solid,
                              cfg.walkableClimb))
        return false;
    rcFilterLowHangingWalkableObstacles(&ctx, cfg.walkableClimb, *solid);
    rcFilterLedgeSpans(&ctx, cfg.walkableHeight, cfg.walkableClimb, *solid);
    rcFilterWalkableLowHeightSpans(&ctx, cfg.walkableHeight, *solid);

    std::unique_ptr<rcCompactHeightfield, CompactDel> chf(rcAllocCompactHeightfield());
    if (!chf || !rcBuildCompactHeightfield(&ctx, cfg.walkableHeight, cfg.walkableClimb, *solid, *chf))
        return false;
    solid.reset();
    if (!rcErodeWalkableArea(&ctx, cfg.walkableRadius, *chf)) return false;
    // Nothing stands inside a closed box; its top stays walkable.
    for (const auto& box : g.solids) {
        std::vector<Vec2> pts;
        float lo = box[0].y, hi = box[0].y;
        for (const Vec3& v : box) {
            pts.push_back({v.x, v.z});
            lo = std::min(lo, v.y);
            hi = std::max(hi, v.y);
        }
        const std::vector<Vec2> outline = hull_2d(pts);
        if (outline.size() < 3 || hi - lo <= 2 * cfg.ch) continue;
        std::vector<float> poly;
        for (const Vec2& p : outline) poly.insert(poly.end(), {p.x, lo, p.y});
        rcMarkConvexPolyArea(&ctx, poly.data(), static_cast<int>(outline.size()), lo - cfg.ch,
                             hi - 2 * cfg.ch, RC_NULL_AREA, *chf);
    }
    if (!rcBuildDistanceField(&ctx, *chf)) return false;
    if (!rcBuildRegions(&ctx, *chf, 0, cfg.minRegionArea, cfg.mergeRegionArea)) return false;
    std::unique_ptr<rcContourSet, ContourDel> cset(rcAllocContourSet());
    if (!cset || !rcBuildContours(&ctx, *chf, cfg.maxSimplificationError, cfg.maxEdgeLen, *cset))
        return false;
    std::unique_ptr<rcPolyMesh, PolyMeshDel> pmesh(rcAllocPolyMesh());
    if (!pmesh || !rcBuildPolyMesh(&ctx, *cset, cfg.maxVertsPerPoly, *pmesh)) return false;
    std::unique_ptr<rcPolyMeshDetail, DetailDel> dmesh(rcAllocPolyMeshDetail());
    if (!dmesh ||
        !rcBuildPolyMeshDetail(&ctx, *pmesh, *chf, cfg.detailSampleDist, cfg.detailSampleMaxError, *dmesh))
        return false;
    if (pmesh->npolys == 0) {
        w.log().write("walkable mesh: nothing walkable in " + std::to_string(nt) + " triangles");
        return false;
    }
    if (pmesh->nverts >= 0xffff) {
        w.log().write("walkable mesh: too many vertices for one tile; bake refused");
        return false;
    }
    for (int i = 0; i < pmesh->npolys; ++i) {
        pmesh->areas[i] = walkable_area;
        pmesh->flags[i] = static_cast<unsigned short>(1u << walkable_area);
    }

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
    params.walkableHeight = s.agent_height;
    params.walkableRadius = s.agent_radius;
    params.walkableClimb = s.agent_climb;
    rcVcopy(params.bmin, pmesh->bmin);
    rcVcopy(params.bmax, pmesh->bmax);
    params.cs = cfg.cs;
    params.ch = cfg.ch;
    params.buildBvTree = true;
    unsigned char* data = nullptr;
    int size = 0;
    if (!dtCreateNavMeshData(&params, &data, &size)) {
        w.log().write("walkable mesh: the polygons did not make a mesh");
        return false;
    }
    std::unique_ptr<dtNavMesh, NavMeshDel> nm(dtAllocNavMesh());
    if (!nm || dtStatusFailed(nm->init(data, size, DT_TILE_FREE_DATA))) {
        dtFree(data);
        w.log().write("walkable mesh: the mesh could not be set up");
        return false;
    }
    std::unique_ptr<dtNavMeshQuery, QueryDel> q(dtAllocNavMeshQuery());
    std::unique_ptr<dtCrowd, CrowdDel> cr(dtAllocCrowd());
    if (!q || dtStatusFailed(q->init(nm.get(), max_query_nodes)) || !cr ||
        !cr->init(std::max(1, s.max_agents), std::max(s.max_agent_radius, 0.1f), nm.get())) {
        w.log().write("walkable mesh: queries could not be set up");
        return false;
    }
    dtObstacleAvoidanceParams avoid;
    std::memcpy(&avoid, cr->getObstacleAvoidanceParams(0), sizeof(avoid));
    avoid.velBias = 0.5f;
    avoid.adaptiveDivs = 5;
    avoid.adaptiveRings = 2;
    avoid.adaptiveDepth = 1;
    cr->setObstacleAvoidanceParams(0, &avoid);
    mesh = std::move(nm);
    query = std::move(q);
    crowd = std::move(cr);
    polys = pmesh->npolys;
    for (size_t i = 0; i < filter_masks.size(); ++i)
        set_filter(*crowd->getEditableFilter(static_cast<int>(i)), filter_masks[i]);
    w.log().write("walkable mesh: " + std::to_string(polys) + " polygons from " + std::to_string(nt) +
                  " triangles");
    return true;
}

// Static level geometry of the scene.
NavGeometry Nav::Impl::scene_geometry(const NavSettings& s) const {
    NavGeometry g;
    for (Collider* c : w.find_all<Collider>()) {
        if (c->is_trigger || !(layer_bit(c->object().layer()) & s.layers)) continue;
        if (dynamic_cast<CharacterController*>(c) || c->attached_rigidbody()) continue;
        bool character = false;
        for (SceneObject* o = c->object_ptr(); o && !character; o = o->parent())
            character = o->get<CharacterController>() || o->get<NavAgent>();
        if (!character) c->surface(g);
    }
    return g;
}

bool Nav::Impl::ensure_mesh(Nav& nav) {
    if (mesh) return true;
    if (scene_tried) return false;
    nav.bake_scene();
    return mesh != nullptr;
}

bool Nav::bake(const NavGeometry& g) {
    return impl_->build(g, settings);
}

bool Nav::bake_scene() {
    impl_->scene_tried = true;
    return impl_->build(impl_->scene_geometry(settings), settings);
}

void Nav::scene_loaded() {
    // Baked now, so that the first query of the level does not pay for it.
    if (!impl_->scene_tried) bake_scene();
}

bool Nav::has_mesh() const {
    return impl_->mesh != nullptr;
}

int Nav::polygon_count() const {
    return impl_->polys;
}

} // namespace plat
