// The immediate-mode overlay. During the world's overlay call (OverlayListener::on_overlay) components
// draw pictures into screen rectangles; the draws of a frame are kept until the next frame begins,
// for the desktop to paint and for tests to read.
//
// Overlay rectangles are pixels with the origin at the top-left corner of the screen, y down.
#pragma once

#include "platform/core/fields.h"
#include "platform/core/service.h"

#include <set>
#include <string>
#include <vector>

namespace plat {

struct OverlayRect {
    float x = 0, y = 0, width = 0, height = 0; // top-left corner and size
    bool operator==(const OverlayRect&) const = default;
};

struct OverlayDraw {
    OverlayRect rect;
    Picture picture;
};

class Overlay : public Service {
public:
    explicit Overlay(World& w) : Service(w) {}

    // A picture without a name or a rectangle that is not finite is logged once and not drawn.
    void draw_picture(const OverlayRect& r, const Picture& picture);

    // This frame's draws, in order.
    [[nodiscard]] const std::vector<OverlayDraw>& draws() const { return draws_; }

private:
    void frame_begin() override { draws_.clear(); }

    std::vector<OverlayDraw> draws_;
    std::set<std::string, std::less<>> warned_;
};

} // namespace plat
