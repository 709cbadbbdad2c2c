// One seeded random source per world, so a run is repeatable from its seed.
#pragma once

#include "platform/core/math.h"

#include <cstdint>
#include <random>

namespace plat {

class Random {
public:
    explicit Random(uint64_t seed = 1) : gen_(seed) {}
    // A seed from the system's entropy, for a launch that was given none.
    [[nodiscard]] static uint64_t fresh_seed();
    void seed(uint64_t s) { gen_.seed(s); }
    // Uniform in [min, max); min when the range is empty.
    [[nodiscard]] int range(int min, int max);
    // Uniform in [min, max], either order.
    [[nodiscard]] float range(float min, float max);
    // Uniform in [0, 1].
    [[nodiscard]] float value() { return range(0.0f, 1.0f); }
    [[nodiscard]] Vec3 inside_unit_sphere();
    [[nodiscard]] uint64_t next_u64() { return gen_(); }

private:
    std::mt19937_64 gen_;
};

} // namespace plat
