// Frame time as the game reads it. The world's owner chooses each frame's time step.
#pragma once

namespace plat {

struct Clock {
    float dt = 0;            // scaled time step of this frame (the fixed step inside a physics step)
    float unscaled_dt = 0;   // real time step of this frame
    float time = 0;          // scaled seconds since start
    float unscaled_time = 0; // real seconds since start
    float fixed_dt = 0.02f;  // physics step
    float time_scale = 1.0f;
    long frame = 0;             // frames stepped so far
    int target_frame_rate = -1; // what the game asks for; the app's loop honours it
    bool in_fixed_step = false;
    float frame_dt = 0; // this frame's scaled step, also inside a physics step
};

} // namespace plat
