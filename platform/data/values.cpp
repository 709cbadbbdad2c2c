// JSON values for the loader: how a value reads in an error, and numbers, vectors and rotations
// read from arrays or objects of named members.
#include "platform/data/detail/data_impl.h"

#include <cmath>

namespace plat::data::detail {

std::string kind(const Json& j) {
    return json::kind(Node{&j}, true);
}

bool number(const Json& j, float& out) {
    // Whole numbers pass as well; the value is read as a double, and narrow() decides whether it
    // can become a float.
    return j.is_number() && json::narrow(j.get<double>(), out);
}

// Returns how many values the form stands for, or 0 with the reason in what. out needs room for
// the largest count and for one value per key. It may be partly written on failure, so callers
// pass a scratch array.
size_t floats(const Json& j, std::initializer_list<const char*> keys, std::initializer_list<size_t> counts,
              float* out, std::string& what) {
    std::string names;
    for (const char* k : keys) names += (names.empty() ? "" : ", ") + std::string(k);
    if (j.is_array()) {
        bool fits = false;
        for (size_t c : counts) fits = fits || c == j.size();
        if (!fits) {
            // Names the first and last count: for {3, 4} and two entries the text reads "an array
            // of 3 or 4 numbers [x, y, z, w], got 2 entries".
            what = "expected an array of " + std::to_string(*counts.begin()) +
                   (counts.size() > 1 ? " or " + std::to_string(*(counts.end() - 1)) : std::string()) +
                   " numbers [" + names + "], got " + std::to_string(j.size()) + " entries";
            return 0;
        }
        for (size_t i = 0; i < j.size(); ++i)
            if (!number(j[i], out[i])) {
                what = "entry " + std::to_string(i) + ": expected a number, got " + kind(j[i]);
                return 0;
            }
        return j.size();
    }
    if (j.is_object()) {
        size_t i = 0;
        for (const char* k : keys) {
            auto it = j.find(k);
            if (it != j.end() && !number(*it, out[i])) {
                what = std::string("member ") + k + ": expected a number, got " + kind(*it);
                return 0;
            }
            // Advances for absent members too, which keeps slots and keys aligned: {"z": 5} writes
            // out[2] and leaves the others as the caller set them.
            ++i;
        }
        for (auto it = j.begin(); it != j.end(); ++it) {
            bool known = false;
            for (const char* k : keys) known = known || it.key() == k;
            if (!known) {
                what = "unknown member \"" + it.key() + "\" (expected " + names + ")";
                return 0;
            }
        }
        return keys.size();
    }
    what = "expected [" + names + "], got " + kind(j);
    return 0;
}

bool vec3(const Json& j, Vec3& v, std::string& what) {
    // Starting from v lets absent members keep their values; v itself changes only after
    // everything has been read.
    float f[3] = {v.x, v.y, v.z};
    if (!floats(j, {"x", "y", "z"}, {3}, f, what)) return false;
    v = {f[0], f[1], f[2]};
    return true;
}

bool rotation(const Json& j, Quat& q, std::string& what) {
    // Three entries are Euler angles and never reach the quaternion code, so the 3 in the counts
    // below serves only the error text.
    if (j.is_array() && j.size() == 3) {
        Vec3 e;
        if (!vec3(j, e, what)) return false;
        q = Quat::euler(e);
        return true;
    }
    float f[4] = {q.x, q.y, q.z, q.w};
    if (!floats(j, {"x", "y", "z", "w"}, {3, 4}, f, what)) return false;
    const float len = std::sqrt(f[0] * f[0] + f[1] * f[1] + f[2] * f[2] + f[3] * f[3]);
    // Written as a negated comparison so that NaN is refused too. A length such as 2 is fine: [0,
    // 0, 0, 2] becomes [0, 0, 0, 1].
    if (!(len > 1e-6f) || !std::isfinite(len)) {
        what = "a quaternion of length 0 is no rotation";
        return false;
    }
    q = Quat(f[0], f[1], f[2], f[3]).normalized();
    return true;
}

std::string list_names(std::span<const char* const> names) {
    std::string s;
    for (const char* n : names) s += (s.empty() ? "" : ", ") + std::string(n);
    return s;
}

} // namespace plat::data::detail
