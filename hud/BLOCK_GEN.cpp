/*
 * Fills the grid column by column when enabled, handing each offset to place() through nextpos.
 */
#include "hud/BLOCK_GEN.h"

#include "platform/core/world.h"

PLAT_COMPONENT(BLOCK_GEN)

void BLOCK_GEN::describe(plat::Fields& f) {
    f("block", block)("x", x)("y", y)("factx", factx)("facty", facty)("nextpos", nextpos);
}

void BLOCK_GEN::on_enable() {
    if (!block.get()) return plat::log("BLOCK_GEN on " + object().name + ": no block template");
    // With x = 2, y = 2, factx = 3, facty = 1 and height 5, the offsets are (0,5,0), (0,0,0),
    // (0,0,1), (3,0,0), (3,0,0), (3,0,1).
    for (int i = 0; i < x; ++i) {
        nextpos = {factx * static_cast<float>(i), nextpos.y, 0};
        place();
        for (int j = 0; j < y; ++j) {
            nextpos = {nextpos.x, 0, facty * static_cast<float>(j)};
            place();
        }
    }
}

void BLOCK_GEN::place() {
    world().instantiate(*block.get(), object().position() + nextpos, plat::Quat::euler(-90, 0, 0),
                        object_ptr());
}
