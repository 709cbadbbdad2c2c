// The record a character's owner sends to every other copy of it, as one JSON text.
#pragma once

#include "platform/core/fields.h"
#include "platform/core/math.h"

#include <limits>
#include <string>

struct stream_player {
    // Members every owner writes start as not-a-number (or -1), so that a text that lacks them is
    // told from one that puts the character at the origin with no health.
    static constexpr float unset = std::numeric_limits<float>::quiet_NaN();

    std::string name;
    plat::Vec3 pos{unset, unset, unset};
    plat::Vec3 rot{unset, unset, unset}; // Euler angles, degrees
    plat::Vec3 look_at;                  // the aim offset
    float hi = unset;                    // "InputHorizontal"
    float vi = unset;                    // "InputVertical"
    bool grounded = false;
    bool run = false; // never set
    bool strafing = false;
    float aim = 0; // never set
    float health = unset;
    int kills = -1;
    int deaths = -1;

    void describe(plat::Fields& f) {
        f("name", name)("pos", pos)("rot", rot)("look_at", look_at)("hi", hi)("vi", vi)("grounded", grounded);
        f("run", run)("strafing", strafing)("aim", aim)("health", health)("kills", kills)("deaths", deaths);
    }
};
