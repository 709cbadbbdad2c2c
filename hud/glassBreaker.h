// A pane of glass that shatters at its first touch: the whole pane hides, the broken pieces take
// its place with a breaking sound, and pane and pieces are removed 10 s later.
#pragma once

#include "platform/core/component.h"
#include "platform/core/listeners.h"
#include "platform/core/registry.h"

#include <vector>

class glassBreaker : public plat::Component, public plat::CollisionListener {
public:
    plat::Template brokenGlass;           // configured
    std::vector<plat::Sound> breakSounds; // configured; one is played at random

    static constexpr float pieces_last = 10; // seconds

    void describe(plat::Fields& f) override { f("brokenGlass", brokenGlass)("breakSounds", breakSounds); }
    static void operations(plat::Ops<glassBreaker>& o) { o("Destroy", &glassBreaker::Destroy); }
    void on_collision(const plat::Collision& c) override;

    // Removes the pane with the pieces under it.
    void Destroy();

private:
    bool broken_ = false; // several contacts of one step break it once
};
