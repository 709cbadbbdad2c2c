// The camera rig's singleton. Only the camera other parts read is here so far.
#pragma once

#include "platform/core/world.h"
#include "platform/render/camera.h"

class p_cam_mng : public plat::Component {
public:
    static inline plat::Instance<p_cam_mng> ins;
    plat::Ref<plat::Camera> maincam; // configured

    void describe(plat::Fields& f) override { f("maincam", maincam); }
    void on_create() override { ins = this; }
};
