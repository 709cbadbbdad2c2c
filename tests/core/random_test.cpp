// The per-world random source: repeatable from a seed, and a fresh seed for every launch.
#include "platform/core/world.h"

#include <gtest/gtest.h>

using plat::Random;

TEST(Random, TheSameSeedRepeatsAndFreshSeedsDiffer) {
    Random a(7), b(7);
    for (int i = 0; i < 5; ++i) EXPECT_EQ(a.range(0, 10000), b.range(0, 10000));
    const uint64_t first = Random::fresh_seed(), second = Random::fresh_seed();
    EXPECT_NE(first, second);
    Random c(first), d(second);
    EXPECT_NE(c.next_u64(), d.next_u64());
}
