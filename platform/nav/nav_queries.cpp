// Points and paths on the walkable mesh.
#include "platform/nav/detail/nav_impl.h"

namespace plat {

using namespace nav_detail;

namespace {

// The nearest point of any polygon within a sphere (Detour's own search is a box, and not Euclidean).
class NearestInSphere final : public dtPolyQuery {
public:
    // `best2_` starts at the radius squared and only shrinks, so one comparison serves both the
    // sphere's limit and the best distance so far. It lives in the object because Detour hands the
    // polygons over in batches. The point is kept by pointer and must outlive the search.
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
            // Squared distance from the point to the box; an axis adds nothing while the point
            // lies between its sides. With x at 5 and a box from 0 to 3, x adds 4. A box beyond
            // the best spares the exact test below.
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
            // Equality counts, so ground exactly at the radius is found, and a radius of 0 still
            // finds a point lying on the mesh.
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

} // namespace

// Detour reports success even when the box holds no polygon, so `ref` decides whether anything was
// found. `out` is meaningful only when this returns true.
bool Nav::Impl::snap(Vec3 p, AreaMask mask, const float* extents, dtPolyRef& ref, float* out) const {
    if (!query || !finite3(p)) return false;
    float at[3];
    to_floats(p, at);
    const dtQueryFilter f = filter(mask);
    ref = 0;
    if (dtStatusFailed(query->findNearestPoly(at, extents, &f, &ref, out))) return false;
    return ref != 0;
}

std::optional<Vec3> Nav::nearest_point(Vec3 p, float max_distance, AreaMask mask) {
    Impl& im = *impl_;
    // The negated comparison refuses NaN along with negative distances.
    if (!finite3(p) || !(max_distance >= 0) || !std::isfinite(max_distance)) return {};
    if (!im.ensure_mesh(*this)) return {};
    float at[3];
    to_floats(p, at);
    // Half sizes of the box that just encloses the sphere; its corners reach farther, and the
    // query object rejects what lies there.
    const float ext[3] = {max_distance, max_distance, max_distance};
    const dtQueryFilter f = im.filter(mask);
    NearestInSphere q(*im.query, at, max_distance);
    im.query->queryPolygons(at, ext, &f, &q);
    if (!q.ref()) return {};
    return from_floats(q.point());
}

PathStatus Nav::find_path(Vec3 from, Vec3 to, std::vector<Vec3>& corners, AreaMask mask) {
    Impl& im = *impl_;
    corners.clear();
    if (!im.ensure_mesh(*this)) return PathStatus::none;
    dtPolyRef a = 0, b = 0;
    float pa[3], pb[3];
    if (!im.snap(from, mask, destination_extents, a, pa) || !im.snap(to, mask, destination_extents, b, pb))
        return PathStatus::none;
    const dtQueryFilter f = im.filter(mask);
    dtPolyRef path[max_path_polys];
    int n = 0;
    const dtStatus found = im.query->findPath(a, b, pa, pb, &f, path, &n, max_path_polys);
    if (dtStatusFailed(found) || n == 0) return PathStatus::none;
    // Short of the end: the path leads as near as the mesh allows, and the last corner is there.
    const bool partial = path[n - 1] != b || (found & DT_PARTIAL_RESULT);
    // A path that stops short cannot end at `pb`, which lies on another polygon. The end becomes
    // the point of the last reached polygon nearest to it.
    float end[3];
    dtVcopy(end, pb);
    if (partial && dtStatusFailed(im.query->closestPointOnPoly(path[n - 1], pb, end, nullptr)))
        return PathStatus::none;
    float pts[max_path_polys * 3];
    int m = 0;
    if (dtStatusFailed(
            im.query->findStraightPath(pa, end, path, n, pts, nullptr, nullptr, &m, max_path_polys)))
        return PathStatus::none;
    corners.reserve(static_cast<size_t>(m));
    for (int i = 0; i < m; ++i) corners.push_back(from_floats(&pts[i * 3]));
    return partial ? PathStatus::partial : PathStatus::full;
}

bool Nav::near_walkable(Vec3 p, AreaMask mask) {
    Impl& im = *impl_;
    // Without any mesh the answer is yes, so a scene that has no walkable ground does not count
    // every point as off it.
    if (!im.mesh && !im.ensure_mesh(*this)) return true;
    dtPolyRef ref = 0;
    float at[3];
    // Ground still to be baked may be there.
    return im.snap(p, mask, destination_extents, ref, at) || im.slicing != nullptr;
}

} // namespace plat
