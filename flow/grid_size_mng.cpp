/*
 * Divides the container by the configured counts when enabled: 600 by 400 with 3 columns and 2
 * rows gives cells of 200 by 200.
 */
#include "flow/grid_size_mng.h"

#include "platform/core/world.h"
#include "platform/ui/widgets.h"

PLAT_COMPONENT(grid_size_mng)

void grid_size_mng::on_enable() {
    plat::GridLayout* grid = get<plat::GridLayout>();
    if (!grid) return plat::log("grid_size_mng: no grid on " + object().name);
    // Written as a negation so that NaN is refused too.
    if (!(gridwidth > 0) || !(gridheight > 0))
        return plat::log("grid_size_mng: " + object().name + " needs a positive gridwidth and gridheight");
    const plat::Vec2 box = grid->container_size();
    grid->cell_size = {box.x / gridwidth, box.y / gridheight};
}
