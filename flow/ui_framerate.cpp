#include "flow/ui_framerate.h"

#include "platform/core/world.h"

#include <cmath>

PLAT_COMPONENT(ui_framerate)

void ui_framerate::on_update() {
    deltatime += (world().clock().unscaled_dt - deltatime) * 0.1f;
    // The eased time stops a few float steps short of a steady frame time; that rounding must not
    // turn a steady 60 into 61.
    Frames = std::ceil(1.0f / deltatime - 1e-3f);
}
