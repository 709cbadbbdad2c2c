// The world's routine slots and timers, shared by world.cpp and schedule.cpp only.
#pragma once

#include "platform/core/world.h"

#include <functional>
#include <string>

namespace plat {

struct World::RoutineSlot {
    RoutineId id;
    Ref<Component> owner;
    const Component* key = nullptr; // where the owner was when it started: its place in routines_of_
    Routine::Handle h;
    float wake_at = 0;    // for seconds waits
    bool running = false; // a routine cannot be destroyed from inside itself: stop it after it yields
    bool stopped = false;
    ~RoutineSlot() {
        if (h) h.destroy();
    }
    void stop() {
        stopped = true;
        if (!running && h) {
            h.destroy();
            h = {};
        }
    }
    // Runs the routine to its next wait; returns false once it is over.
    bool resume(const Clock& clock) {
        running = true;
        h.resume();
        running = false;
        if (stopped || h.done()) {
            h.destroy();
            h = {};
            return false;
        }
        auto& pr = h.promise();
        if (pr.wait == WaitKind::seconds)
            wake_at = clock.time + pr.seconds;
        else if (pr.wait == WaitKind::unscaled_seconds)
            wake_at = clock.unscaled_time + pr.seconds;
        return true;
    }
};

struct World::Timer {
    TimerId id;
    Ref<Component> owner;
    bool has_owner = false;
    std::string op; // empty for a plain function
    std::function<void()> fn;
    float at = 0;
    float period = 0;
    bool dead = false;
    const Component* key = nullptr; // where the owner was when it was set: its place in timers_of_
};

} // namespace plat
