// What the fuzz programs share: the input as text, and the bounds a read value must keep.
#pragma once

#include "platform/core/math.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string>

namespace fuzz {

inline std::string text(const uint8_t* data, size_t size) {
    return {reinterpret_cast<const char*>(data), size};
}

// Finite, and no farther than `limit` from the origin along any axis.
inline bool within(plat::Vec3 v, float limit) {
    return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z) && std::fabs(v.x) <= limit &&
           std::fabs(v.y) <= limit && std::fabs(v.z) <= limit;
}

} // namespace fuzz
