// The host's snapshot of its woken spawn-point zombies, as it travels in "new_pos":
//   {"all":[{"id":0,"anim_state":2,"health":100,"level":1,"pos":{"x":..},"rot":{"x":..}},...]}
// An empty snapshot is never sent: the text "l" stands for "no zombie is broadcast".
#pragma once

#include "platform/core/fields.h"
#include "platform/core/math.h"

#include <vector>

// One zombie of a snapshot.
struct stream_wrapper {
    int id = 0;         // the zombie's id: its spawn point's index
    int anim_state = 0; // its animation "state"
    float health = 0;
    float level = 0; // its powerlevel
    plat::Vec3 pos;
    plat::Vec3 rot; // Euler angles, degrees

    void describe(plat::Fields& f) {
        f("id", id)("anim_state", anim_state)("health", health)("level", level)("pos", pos)("rot", rot);
    }
};

struct allstreams {
    std::vector<stream_wrapper> all; // in the order of the host's broadcast list

    void describe(plat::Fields& f) { f("all", all); }
};
