// A small radar drawn over the screen: a background and one blip for every object with the
// filter tag near the centre object, placed by distance and by bearing from the centre's facing.
//
// Overlay pixels: origin top left, y down. The placement divisors are the level's: the centre is
// (screen height / posx, screen width / posy) and the background is screen height / scalex wide
// and screen width / scaley high, offset by (img_h, img_w) to its top-left corner.
#pragma once

#include "platform/core/component.h"
#include "platform/core/listeners.h"

#include <string>

class buit_in_radar : public plat::Component, public plat::OverlayListener {
public:
    // Configured.
    plat::Picture blip;
    plat::Picture radarBG;
    plat::Ref<plat::SceneObject> centerObject; // falls back to the main camera
    float mapScale = 0.3f;                     // pixels per world unit
    std::string tagFilter = "enemy";
    float maxDist = 200; // world units; farther objects get no blip
    float posx = 0, posy = 0, scalex = 0, scaley = 0;
    float img_h = 0, img_w = 0; // pixels

    static constexpr float blip_size = 24; // pixels

    void describe(plat::Fields& f) override;
    void on_update() override;
    void on_overlay() override;

private:
    void follow_main_camera();
    bool said_no_centre_ = false;
};
