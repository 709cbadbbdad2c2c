#include "platform/core/random.h"

namespace plat {

int Random::range(int min, int max) {
    if (max <= min) return min;
    const uint64_t span = static_cast<uint64_t>(static_cast<int64_t>(max) - min);
    return static_cast<int>(min + static_cast<int64_t>(gen_() % span));
}

float Random::range(float min, float max) {
    if (max < min) std::swap(min, max);
    const double u = static_cast<double>(gen_() >> 11) * (1.0 / 9007199254740991.0); // [0, 1]
    return static_cast<float>(min + (static_cast<double>(max) - min) * u);
}

Vec3 Random::inside_unit_sphere() {
    for (;;) {
        const Vec3 p{range(-1.0f, 1.0f), range(-1.0f, 1.0f), range(-1.0f, 1.0f)};
        if (p.sqr_length() <= 1.0f) return p;
    }
}

} // namespace plat
