// The walkable mesh on Recast (one tile) and the agents on Detour's crowd.
//
// Bake: triangles are rasterised into voxels of cell_size by cell_height; a triangle is walkable
// where its front (the cross product of its first two edges) faces up within max_slope. Spans too
// low for an agent, ledges and the inside of closed boxes are dropped, the walkable area is shrunk
// by the agent radius, and what is left becomes convex polygons with a detail mesh for heights.
// Every polygon gets area 0 and flag bit 0, so an area mask is a polygon flag filter.
//
// Agents: each enabled NavAgent is one crowd agent. Before the crowd updates, an agent whose object
// was moved by someone else is put back where the object is, changed settings are handed over and
// new destinations requested; after it, the object takes the agent's position and turns toward its
// velocity. Stopping distance is ours: within it the agent is asked to stand still.
#include "platform/nav/nav.h"

#include "platform/core/log.h"
#include "platform/core/world.h"
#include "platform/nav/nav_agent.h"
#include "platform/physics/character_controller.h"
#include "platform/physics/rigidbody.h"

#include <DetourCommon.h>
#include <DetourCrowd.h>
#include <DetourNavMesh.h>
#include <DetourNavMeshBuilder.h>
#include <DetourNavMeshQuery.h>
#include <Recast.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <string>
#include <unordered_map>

namespace plat {

namespace {

constexpr int max_query_nodes = 2048;
constexpr int max_path_polys = 256;
constexpr float teleport_distance = 0.05f; // the object moved by more than this: put the agent there
const float placement_extents[3] = {2.0f, 4.0f, 2.0f};
const float destination_extents[3] = {5.0f, 5.0f, 5.0f};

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

bool finite3(Vec3 v) {
    return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z);
}

void to_floats(Vec3 v, float* out) {
    out[0] = v.x;
    out[1] = v.y;
    out[2] = v.z;
}
Vec3 from_floats(const float* f) {
    return {f[0], f[1], f[2]};
}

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

// The nearest point of any polygon within a sphere (Detour's own search is a box, and not Euclidean).
class NearestInSphere final : public dtPolyQuery {
public:
    NearestInSphere(const dtNavMeshQuery& q, const float* p, float r) : q_(q), p_(p), best2_(r * r) {}
    void process(const dtMeshTile* tile, dtPoly** polys, dtPolyRef* refs, int count) override {
        for (int i = 0; i < count; ++i) {
            // Skip polygons whose bounds are already farther than the best.
            float lo[3], hi[3];
            dtVcopy(lo, &tile->verts[polys[i]->verts[0] * 3]);
            dtVcopy(hi, lo);
            for (int j = 1; j < polys[i]->vertCount; ++j) {
                dtVmin(lo, &tile->verts[polys[i]->verts[j] * 3]);
                dtVmax(hi, &tile->verts[polys[i]->verts[j] * 3]);
            }
            // The detail mesh may stand a little above or below the polygon's own corners.
            lo[1] -= 1.0f;
            hi[1] += 1.0f;
            float box2 = 0;
            for (int a = 0; a < 3; ++a) {
                const float d = p_[a] < lo[a] ? lo[a] - p_[a] : p_[a] > hi[a] ? p_[a] - hi[a] : 0.0f;
                box2 += d * d;
            }
            if (box2 > best2_) continue;
            float c[3];
            bool over = false;
            if (dtStatusFailed(q_.closestPointOnPoly(refs[i], p_, c, &over))) continue;
            const float d2 = dtVdistSqr(c, p_);
            if (d2 <= best2_) {
                best2_ = d2;
                ref_ = refs[i];
                dtVcopy(point_, c);
            }
        }
    }
    [[nodiscard]] dtPolyRef ref() const { return ref_; }
    [[nodiscard]] const float* point() const { return point_; }

private:
    const dtNavMeshQuery& q_;
    const float* p_;
    float best2_;
    dtPolyRef ref_ = 0;
    float point_[3] = {0, 0, 0};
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

} // namespace

struct Nav::Impl {
    World& w;
    std::unique_ptr<dtNavMesh, NavMeshDel> mesh;
    std::unique_ptr<dtNavMeshQuery, QueryDel> query;
    std::unique_ptr<dtCrowd, CrowdDel> crowd;
    int polys = 0;
    bool scene_tried = false; // the scene was baked (or found empty) since it loaded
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
    // The crowd's filter slot for an area mask.
    unsigned char filter_slot(AreaMask mask) {
        for (size_t i = 0; i < filter_masks.size(); ++i)
            if (filter_masks[i] == mask) return static_cast<unsigned char>(i);
        if (filter_masks.size() >= DT_CROWD_MAX_QUERY_FILTER_TYPE) {
            w.log().write("walkable mesh: more than " + std::to_string(DT_CROWD_MAX_QUERY_FILTER_TYPE) +
                          " different agent area masks; walking on every area");
            return 0;
        }
        filter_masks.push_back(mask);
        if (crowd) set_filter(*crowd->getEditableFilter(static_cast<int>(filter_masks.size() - 1)), mask);
        return static_cast<unsigned char>(filter_masks.size() - 1);
    }

    void drop_mesh() {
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

    bool build(const NavGeometry& g, const NavSettings& s) {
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
                          " cells is more than the " + std::to_string(s.max_cells) +
                          " allowed; bake refused");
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
        if (!dmesh || !rcBuildPolyMeshDetail(&ctx, *pmesh, *chf, cfg.detailSampleDist,
                                             cfg.detailSampleMaxError, *dmesh))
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
    NavGeometry scene_geometry(const NavSettings& s) const {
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

    bool ensure_mesh(Nav& nav) {
        if (mesh) return true;
        if (scene_tried) return false;
        nav.bake_scene();
        return mesh != nullptr;
    }

    bool snap(Vec3 p, AreaMask mask, const float* extents, dtPolyRef& ref, float* out) const {
        if (!query || !finite3(p)) return false;
        float at[3];
        to_floats(p, at);
        const dtQueryFilter f = filter(mask);
        ref = 0;
        if (dtStatusFailed(query->findNearestPoly(at, extents, &f, &ref, out))) return false;
        return ref != 0;
    }

    dtCrowdAgentParams params_for(const NavAgent& a) {
        dtCrowdAgentParams p{};
        p.radius = std::max(a.radius, 0.01f);
        p.height = std::max(a.height, 0.01f);
        p.maxAcceleration = std::max(a.acceleration, 0.0f);
        p.maxSpeed = a.is_stopped ? 0.0f : std::max(a.speed, 0.0f);
        p.collisionQueryRange = p.radius * 12.0f;
        p.pathOptimizationRange = p.radius * 30.0f;
        p.updateFlags = DT_CROWD_ANTICIPATE_TURNS | DT_CROWD_OPTIMIZE_VIS | DT_CROWD_OPTIMIZE_TOPO;
        if (a.avoid_others) p.updateFlags |= DT_CROWD_OBSTACLE_AVOIDANCE | DT_CROWD_SEPARATION;
        p.separationWeight = 2.0f;
        p.obstacleAvoidanceType = 0;
        p.queryFilterType = filter_slot(static_cast<AreaMask>(a.area_mask));
        return p;
    }

    static bool same(const dtCrowdAgentParams& x, const dtCrowdAgentParams& y) {
        return x.radius == y.radius && x.height == y.height && x.maxAcceleration == y.maxAcceleration &&
               x.maxSpeed == y.maxSpeed && x.updateFlags == y.updateFlags &&
               x.queryFilterType == y.queryFilterType;
    }

    bool place(AgentEntry& e) {
        NavAgent& a = *e.a;
        SceneObject& o = a.object();
        e.params = params_for(a);
        dtPolyRef ref = 0;
        float at[3];
        if (!snap(o.position(), static_cast<AreaMask>(a.area_mask), placement_extents, ref, at)) {
            if (!e.warned)
                w.log().write("agent on " + o.name + " is not on the walkable mesh: it waits where it is");
            e.warned = true;
            return false;
        }
        const int idx = crowd->addAgent(at, &e.params);
        if (idx < 0) {
            if (!e.warned) w.log().write("agent on " + o.name + ": the crowd is full");
            e.warned = true;
            return false;
        }
        e.idx = idx;
        e.warned = false;
        e.target_sent = false;
        e.holding = false;
        if (a.update_position) o.set_position(from_floats(at));
        e.placed_at = o.position();
        return true;
    }

    void unplace(AgentEntry& e) {
        if (crowd && e.idx >= 0) crowd->removeAgent(e.idx);
        e.idx = -1;
        e.target_sent = false;
        e.holding = false;
    }

    void request(AgentEntry& e) {
        NavAgent& a = *e.a;
        const Vec3 before = e.target;
        const bool had = e.target_sent && !e.holding;
        e.target = a.destination_;
        e.target_sent = true;
        e.holding = false;
        // A target that moved a little (a chased player) drags the end of the path along instead of
        // planning it all again.
        dtCrowdAgent* ag = crowd->getEditableAgent(e.idx);
        if (had && ag->targetState == DT_CROWDAGENT_TARGET_VALID && distance(before, a.destination_) < 1.0f) {
            float want[3];
            to_floats(a.destination_, want);
            const dtQueryFilter* f = crowd->getFilter(ag->params.queryFilterType);
            if (ag->corridor.moveTargetPosition(want, query.get(), f)) {
                const Vec3 got = from_floats(ag->corridor.getTarget());
                if (distance(got, Vec3{a.destination_.x, got.y, a.destination_.z}) < 0.1f) {
                    dtVcopy(ag->targetPos, ag->corridor.getTarget());
                    ag->targetRef = ag->corridor.getLastPoly();
                    return;
                }
            }
        }
        dtPolyRef ref = 0;
        float at[3];
        if (!snap(a.destination_, static_cast<AreaMask>(a.area_mask), destination_extents, ref, at)) return;
        crowd->requestMoveTarget(e.idx, ref, at);
    }

    // Along the corners the crowd knows, then straight on to its target.
    float path_left(const dtCrowdAgent& ag) const {
        Vec3 at = from_floats(ag.npos);
        float d = 0;
        bool reached_end = false;
        for (int i = 0; i < ag.ncorners; ++i) {
            const Vec3 c = from_floats(&ag.cornerVerts[i * 3]);
            d += distance(at, c);
            at = c;
            if (ag.cornerFlags[i] & DT_STRAIGHTPATH_END) reached_end = true;
        }
        if (!reached_end) d += distance(at, from_floats(ag.targetPos));
        return d;
    }

    void update(float dt) {
        for (auto& ep : agents) {
            AgentEntry& e = *ep;
            NavAgent& a = *e.a;
            if (e.idx < 0 && !place(e)) continue;
            SceneObject& o = a.object();
            if (distance(o.position(), e.placed_at) > teleport_distance) {
                // Moved by someone else: start again from there.
                unplace(e);
                if (!place(e)) continue;
            }
            const dtCrowdAgentParams p = params_for(a);
            if (!same(p, e.params)) {
                e.params = p;
                crowd->updateAgentParameters(e.idx, &e.params);
            }
            if (!a.has_destination_) {
                if (e.target_sent) {
                    crowd->resetMoveTarget(e.idx);
                    e.target_sent = false;
                    e.holding = false;
                }
                continue;
            }
            if (!e.target_sent || !(a.destination_ == e.target)) {
                // Within stopping distance a moving target does not make us start again.
                const bool close = e.holding && distance(o.position(), a.destination_) <= a.stopping_distance;
                if (close)
                    e.target = a.destination_;
                else
                    request(e);
            }
        }
        crowd->update(dt, nullptr);
        for (auto& ep : agents) {
            AgentEntry& e = *ep;
            if (e.idx < 0) continue;
            NavAgent& a = *e.a;
            const dtCrowdAgent* ag = crowd->getAgent(e.idx);
            if (!ag || !ag->active) continue;
            SceneObject& o = a.object();
            if (a.update_position) o.set_position(from_floats(ag->npos));
            e.placed_at = o.position();
            const Vec3 v = from_floats(ag->vel);
            if (a.update_rotation && Vec3(v.x, 0, v.z).length() > 0.1f) {
                const float yaw = o.euler_angles().y;
                const float want = std::atan2(v.x, v.z) * rad2deg;
                const float turn =
                    std::clamp(delta_angle(yaw, want), -a.angular_speed * dt, a.angular_speed * dt);
                o.set_rotation(Quat::angle_axis(yaw + turn, Vec3::up()));
            }
            if (ag->targetState == DT_CROWDAGENT_TARGET_VALID)
                e.remaining = path_left(*ag);
            else if (e.holding || ag->targetState == DT_CROWDAGENT_TARGET_VELOCITY)
                e.remaining = distance(o.position(), e.target);
            else
                e.remaining = a.has_destination_ ? distance(o.position(), a.destination_) : 0;
            // Brake in time to stand still at the stopping distance.
            const float braking = dtVdot2D(ag->vel, ag->vel) / (2 * std::max(a.acceleration, 0.1f));
            if (a.has_destination_ && !e.holding && a.stopping_distance > 0 &&
                ag->targetState == DT_CROWDAGENT_TARGET_VALID &&
                e.remaining <= a.stopping_distance + braking) {
                const float still[3] = {0, 0, 0};
                crowd->requestMoveVelocity(e.idx, still);
                e.holding = true;
            }
        }
    }
};

Nav::Nav(World& w) : Service(w), impl_(std::make_unique<Impl>(w)) {}

Nav::~Nav() = default;

bool Nav::bake(const NavGeometry& g) {
    return impl_->build(g, settings);
}

bool Nav::bake_scene() {
    impl_->scene_tried = true;
    return impl_->build(impl_->scene_geometry(settings), settings);
}

bool Nav::has_mesh() const {
    return impl_->mesh != nullptr;
}

int Nav::polygon_count() const {
    return impl_->polys;
}

std::optional<Vec3> Nav::nearest_point(Vec3 p, float max_distance, AreaMask mask) {
    Impl& im = *impl_;
    if (!finite3(p) || !(max_distance >= 0) || !std::isfinite(max_distance)) return {};
    if (!im.ensure_mesh(*this)) return {};
    float at[3];
    to_floats(p, at);
    const float ext[3] = {max_distance, max_distance, max_distance};
    const dtQueryFilter f = im.filter(mask);
    NearestInSphere q(*im.query, at, max_distance);
    im.query->queryPolygons(at, ext, &f, &q);
    if (!q.ref()) return {};
    return from_floats(q.point());
}

std::optional<std::vector<Vec3>> Nav::find_path(Vec3 from, Vec3 to, AreaMask mask) {
    Impl& im = *impl_;
    if (!im.ensure_mesh(*this)) return {};
    dtPolyRef a = 0, b = 0;
    float pa[3], pb[3];
    if (!im.snap(from, mask, destination_extents, a, pa) || !im.snap(to, mask, destination_extents, b, pb))
        return {};
    const dtQueryFilter f = im.filter(mask);
    dtPolyRef path[max_path_polys];
    int n = 0;
    if (dtStatusFailed(im.query->findPath(a, b, pa, pb, &f, path, &n, max_path_polys)) || n == 0) return {};
    float pts[max_path_polys * 3];
    int m = 0;
    if (dtStatusFailed(
            im.query->findStraightPath(pa, pb, path, n, pts, nullptr, nullptr, &m, max_path_polys)))
        return {};
    std::vector<Vec3> out;
    for (int i = 0; i < m; ++i) out.push_back(from_floats(&pts[i * 3]));
    return out;
}

int Nav::agent_count() const {
    int n = 0;
    for (const auto& e : impl_->agents) n += e->idx >= 0;
    return n;
}

void Nav::add(NavAgent& a) {
    if (a.id_ != 0) return;
    auto e = std::make_unique<AgentEntry>();
    e->id = impl_->next_id++;
    e->a = &a;
    a.id_ = e->id;
    impl_->by_id[e->id] = e.get();
    impl_->agents.push_back(std::move(e));
}

void Nav::remove(NavAgent& a) {
    Impl& im = *impl_;
    AgentEntry* e = im.find(a);
    if (!e) return;
    im.unplace(*e);
    im.by_id.erase(e->id);
    a.id_ = 0;
    im.agents.erase(
        std::find_if(im.agents.begin(), im.agents.end(), [e](const auto& p) { return p.get() == e; }));
}

bool Nav::placed(const NavAgent& a) const {
    const AgentEntry* e = impl_->find(a);
    return e && e->idx >= 0;
}

Vec3 Nav::velocity(const NavAgent& a) const {
    const AgentEntry* e = impl_->find(a);
    if (!e || e->idx < 0 || !impl_->crowd) return {};
    return from_floats(impl_->crowd->getAgent(e->idx)->vel);
}

float Nav::remaining_distance(const NavAgent& a) const {
    const AgentEntry* e = impl_->find(a);
    if (!a.has_destination_) return 0;
    if (!e || e->idx < 0) return distance(a.object().position(), a.destination_);
    return e->remaining;
}

bool Nav::has_path(const NavAgent& a) const {
    const AgentEntry* e = impl_->find(a);
    if (!e || e->idx < 0 || !a.has_destination_ || !impl_->crowd) return false;
    const unsigned char s = impl_->crowd->getAgent(e->idx)->targetState;
    return e->holding || s == DT_CROWDAGENT_TARGET_VALID;
}

bool Nav::path_pending(const NavAgent& a) const {
    const AgentEntry* e = impl_->find(a);
    if (!a.has_destination_) return false;
    if (!e || e->idx < 0 || !impl_->crowd) return true;
    if (!e->target_sent) return true;
    const unsigned char s = impl_->crowd->getAgent(e->idx)->targetState;
    return s == DT_CROWDAGENT_TARGET_REQUESTING || s == DT_CROWDAGENT_TARGET_WAITING_FOR_QUEUE ||
           s == DT_CROWDAGENT_TARGET_WAITING_FOR_PATH;
}

bool Nav::near_walkable(Vec3 p, AreaMask mask) {
    Impl& im = *impl_;
    if (!im.mesh && !im.ensure_mesh(*this)) return true;
    dtPolyRef ref = 0;
    float at[3];
    return im.snap(p, mask, destination_extents, ref, at);
}

void Nav::animate(float dt) {
    Impl& im = *impl_;
    if (im.agents.empty() || !(dt > 0)) return;
    if (!im.ensure_mesh(*this)) return;
    im.update(dt);
}

void Nav::scene_unloaded() {
    impl_->drop_mesh();
    impl_->agents.clear();
    impl_->by_id.clear();
    impl_->scene_tried = false;
}

} // namespace plat
