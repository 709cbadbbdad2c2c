// Stepped routines and timers of a world: starting, resuming, stopping, firing.
#include "platform/core/world_internal.h"

#include <algorithm>

namespace plat {

RoutineId World::start_routine(Component& owner, Routine r) {
    Routine::Handle h = r.release();
    if (!h) return 0;
    if (owner.destroyed() || !owner.object().active_in_hierarchy()) {
        log_.write("routine not started: " + owner.object().name + " is inactive or destroyed");
        h.destroy();
        return 0;
    }
    const RoutineId id = next_routine_++;
    auto slot = std::make_unique<RoutineSlot>();
    slot->id = id;
    slot->owner = Ref<Component>(&owner);
    slot->h = h;
    RoutineSlot* s = slot.get();
    routines_.push_back(std::move(slot));
    // Runs to its first wait at once. Slots are never erased while a routine runs.
    Scope scope(*this);
    ++routines_running_;
    s->resume(clock_);
    --routines_running_;
    return id;
}

void World::stop_routine(RoutineId id) {
    for (auto& p : routines_)
        if (p->id == id && p->h) p->stop();
}

void World::stop_routines(const Component& owner) {
    for (auto& p : routines_)
        if (p->h && p->owner.get() == &owner) p->stop();
}

void World::resume_routines(WaitKind kind) {
    Scope scope(*this);
    ++routines_running_;
    const size_t n = routines_.size(); // routines started now wait for their own next turn
    for (size_t i = 0; i < n; ++i) {
        RoutineSlot* s = routines_[i].get();
        if (!s->h) continue;
        Component* owner = s->owner.get();
        if (!owner || owner->destroyed()) {
            s->stop();
            continue;
        }
        auto& pr = s->h.promise();
        bool due = false;
        switch (pr.wait) {
        case WaitKind::next_frame:
            due = kind == WaitKind::next_frame;
            break;
        case WaitKind::seconds:
            due = kind == WaitKind::next_frame && clock_.time >= s->wake_at;
            break;
        case WaitKind::unscaled_seconds:
            due = kind == WaitKind::next_frame && clock_.unscaled_time >= s->wake_at;
            break;
        case WaitKind::until:
            due = kind == WaitKind::next_frame && (!pr.until || pr.until());
            break;
        case WaitKind::end_of_frame:
            due = kind == WaitKind::end_of_frame;
            break;
        case WaitKind::none:
            due = true;
            break;
        }
        if (!due) continue;
        pr.wait = WaitKind::none;
        s->resume(clock_);
    }
    --routines_running_;
    if (routines_running_ == 0)
        routines_.erase(
            std::remove_if(routines_.begin(), routines_.end(), [](const auto& p) { return !p->h; }),
            routines_.end());
}

TimerId World::invoke(Component& owner, std::string op, float delay, float period) {
    const TimerId id = next_timer_++;
    Timer t;
    t.id = id;
    t.owner = Ref<Component>(&owner);
    t.has_owner = true;
    t.op = std::move(op);
    t.at = clock_.time + std::max(0.0f, delay);
    t.period = period;
    timers_.push_back(std::move(t));
    return id;
}

void World::cancel_invoke(const Component& owner, std::string_view op) {
    for (auto& t : timers_)
        if (t.has_owner && t.owner.get() == &owner && !t.op.empty() && (op.empty() || t.op == op))
            t.dead = true;
}

bool World::is_invoking(const Component& owner, std::string_view op) const {
    for (const auto& t : timers_)
        if (!t.dead && t.owner.get() == &owner && t.op == op) return true;
    return false;
}

TimerId World::after(float delay, std::function<void()> fn, Component* owner, float period) {
    const TimerId id = next_timer_++;
    Timer t;
    t.id = id;
    t.has_owner = owner != nullptr;
    if (owner) t.owner = Ref<Component>(owner);
    t.fn = std::move(fn);
    t.at = clock_.time + std::max(0.0f, delay);
    t.period = period;
    timers_.push_back(std::move(t));
    return id;
}

void World::cancel_timer(TimerId id) {
    for (auto& t : timers_)
        if (t.id == id) t.dead = true;
}

void World::run_timers() {
    Scope scope(*this);
    // Timers added while firing wait for the next frame; each fires at most once a frame.
    const size_t n = timers_.size();
    for (size_t i = 0; i < n && i < timers_.size(); ++i) {
        if (timers_[i].dead || clock_.time < timers_[i].at) continue;
        Component* owner = timers_[i].owner.get();
        if (timers_[i].has_owner && (!owner || owner->destroyed())) {
            timers_[i].dead = true;
            continue;
        }
        if (timers_[i].period > 0)
            timers_[i].at += timers_[i].period;
        else
            timers_[i].dead = true;
        if (!timers_[i].op.empty()) {
            const std::string op = timers_[i].op;
            const OpInfo* info = owner->type() ? owner->type()->op(op) : nullptr;
            if (!info) {
                log_.write("invoke: " + owner->object().name + " has no operation " + op);
                timers_[i].dead = true;
            } else if (!info->call(*owner, {})) {
                log_.write("invoke: operation " + op + " takes arguments (" + info->signature + ")");
                timers_[i].dead = true;
            }
        } else {
            auto fn = timers_[i].fn; // the call may add timers and move the vector
            fn();
        }
    }
    timers_.erase(std::remove_if(timers_.begin(), timers_.end(), [](const Timer& t) { return t.dead; }),
                  timers_.end());
}

} // namespace plat
