// The camera rig's singleton: blends the default and the running framing, forwards weapon recoil,
// and holds the camera and the aim marker other parts read. While the main camera's p_cam is in
// first person it blends to that p_cam's framing instead; V switches the view in play.
#pragma once

#include "platform/core/component.h"
#include "platform/render/camera.h"

#include <array>

class p_cam_mng : public plat::Component {
public:
    static inline plat::Instance<p_cam_mng> ins;

    float def_distance = 0, run_distance = 0; // configured
    float def_height = 0, run_height = 0;     // configured
    float FOV = 0, running_FOV = 0;           // configured
    float Def_ight_offset = 0;                // configured: sideways offset, default framing
    float Run_right_offset = 0;               // configured: sideways offset, running framing
    bool extra_cam = false;                   // configured: enables the running framing
    float smoothness = 0;                     // configured
    plat::Ref<plat::SceneObject> crosshair;   // configured: the aim marker shots aim at
    plat::Ref<plat::Camera> maincam;          // configured: carries an animator with bool "running"
    std::array<float, 4> junk{};              // distance, sideways offset, field of view, height

    void describe(plat::Fields& f) override;
    void on_create() override { ins = this; }
    void on_update() override;

    // An upward kick of `amount` degrees per frame, decaying.
    void recoil(float amount);
};
