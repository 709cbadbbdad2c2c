/*
 * Draws numbers from one seeded generator, so the order of draws is part of a run's repeatability:
 * an extra draw shifts the values after it.
 */
#include "platform/core/random.h"

#include <chrono>
#include <exception>

namespace plat {

uint64_t Random::fresh_seed() {
    try {
        std::random_device rd;
        return (static_cast<uint64_t>(rd()) << 32) ^ rd();
    } catch (const std::exception&) {
        // No entropy source: the clock still tells launches apart.
        return static_cast<uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count()) ^
               static_cast<uint64_t>(std::chrono::system_clock::now().time_since_epoch().count());
    }
}

int Random::range(int min, int max) {
    if (max <= min) return min;
    // Widened to 64 bits because max - min can exceed an int.
    const uint64_t span = static_cast<uint64_t>(static_cast<int64_t>(max) - min);
    return static_cast<int>(min + static_cast<int64_t>(gen_() % span));
}

float Random::range(float min, float max) {
    if (max < min) std::swap(min, max);
    // The top 53 bits fit a double exactly; dividing by 2^53 - 1 makes both ends reachable.
    const double u = static_cast<double>(gen_() >> 11) * (1.0 / 9007199254740991.0); // [0, 1]
    return static_cast<float>(min + (static_cast<double>(max) - min) * u);
}

Vec3 Random::inside_unit_sphere() {
    // Redraws points outside the sphere, which fills about 52% of the cube.
    for (;;) {
        const Vec3 p{range(-1.0f, 1.0f), range(-1.0f, 1.0f), range(-1.0f, 1.0f)};
        if (p.sqr_length() <= 1.0f) return p;
    }
}

} // namespace plat
