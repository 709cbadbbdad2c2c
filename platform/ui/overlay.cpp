/*
 * Queues the frame's pictures in call order and turns away unusable draws before they reach the
 * list.
 */
#include "platform/ui/overlay.h"

#include "platform/core/world.h"

#include <cmath>

namespace plat {

void Overlay::draw_picture(const OverlayRect& r, const Picture& picture) {
    const char* problem = nullptr;
    if (picture.empty())
        problem = "overlay: a draw without a picture skipped";
    else if (!std::isfinite(r.x) || !std::isfinite(r.y) || !std::isfinite(r.width) ||
             !std::isfinite(r.height))
        problem = "overlay: a draw into a rectangle that is not finite skipped";
    // The insertion succeeds only for text not yet in the set, so a bad draw repeated every frame
    // does not flood the log.
    if (problem) {
        if (warned_.emplace(problem).second) world().log().write(problem);
        return;
    }
    draws_.push_back({r, picture});
}

} // namespace plat
