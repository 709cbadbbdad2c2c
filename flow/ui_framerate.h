// A smoothed frame rate for the status readout: the frame time eases toward each real frame time
// by a tenth of the difference, so one slow frame lowers the rate over several frames.
#pragma once

#include "platform/core/component.h"

class ui_framerate : public plat::Component {
public:
    static inline plat::Instance<ui_framerate> ins;

    float Frames = 0;    // frames per second, a whole number
    float deltatime = 0; // seconds

    void on_create() override { ins = this; }
    void on_update() override;
};
