// Builds a grid of blocks under itself when enabled: a column of `y` blocks spaced `facty` along
// z for each of `x` steps of `factx` along x. Each step keeps only its own axis of `nextpos`, so
// the configured height lasts until the first row block; each column's first block shares its
// place with that column's row 0.
#pragma once

#include "platform/core/component.h"

class BLOCK_GEN : public plat::Component {
public:
    // Configured.
    plat::Template block;
    int x = 0, y = 0;
    float factx = 0, facty = 0;
    plat::Vec3 nextpos; // its y is the first block's height

    void describe(plat::Fields& f) override;
    void on_enable() override;

private:
    void place();
};
