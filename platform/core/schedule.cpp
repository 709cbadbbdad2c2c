// Stepped routines and timers of a world: starting, resuming, stopping, firing.
#include "platform/core/detail/world_internal.h"

#include <algorithm>

namespace plat {

// Takes the coroutine frame over from r, files it under its id and its owner, then runs it up to
// its first wait. Returns 0 when nothing was started.
RoutineId World::start_routine(Component& owner, Routine r) {
    Routine::Handle h = r.release();
    if (!h) return 0;
    if (owner.destroyed() || !owner.object().active_in_hierarchy()) {
        log_.write("routine not started: " + owner.object().name + " is inactive or destroyed");
        // After release() no Routine object owns the frame, so a refusal has to destroy it here or
        // it would leak.
        h.destroy();
        return 0;
    }
    const RoutineId id = next_routine_++;
    auto slot = std::make_unique<RoutineSlot>();
    slot->id = id;
    slot->owner = Ref<Component>(&owner);
    // The plain address is kept beside the Ref because the sweep must still find the index entry
    // once the owner is gone. It serves as a lookup key only.
    slot->key = &owner;
    slot->h = h;
    // The slot lives on the heap, so this pointer stays good when the routine starts others and
    // routines_ grows.
    RoutineSlot* s = slot.get();
    routines_.push_back(std::move(slot));
    routine_ids_.emplace(id, s);
    routines_of_.emplace(&owner, s);
    // Runs to its first wait at once. Slots are never erased while a routine runs.
    Scope scope(*this);
    ++routines_running_;
    s->resume(clock_);
    --routines_running_;
    return id;
}

// The slot and its index entries stay in place until the next sweep; only the routine itself is
// stopped here.
void World::stop_routine(RoutineId id) {
    if (auto it = routine_ids_.find(id); it != routine_ids_.end() && it->second->h) it->second->stop();
}

void World::stop_routines(const Component& owner) {
    auto [from, to] = routines_of_.equal_range(&owner);
    // The owner check: a slot left by a destroyed component whose place a new one took is not its.
    for (auto it = from; it != to; ++it)
        if (it->second->h && it->second->owner.get() == &owner) it->second->stop();
}

// Removes the slots without a handle. Index entries go first, while the slots they point to still
// exist.
void World::sweep_routines() {
    for (const auto& p : routines_) {
        if (p->h) continue;
        routine_ids_.erase(p->id);
        auto [from, to] = routines_of_.equal_range(p->key);
        // One owner can have several routines under the same key, so the entry is picked by slot
        // pointer. The loop must end after the erase, which invalidates the iterator.
        for (auto it = from; it != to; ++it)
            if (it->second == p.get()) {
                routines_of_.erase(it);
                break;
            }
    }
    routines_.erase(std::remove_if(routines_.begin(), routines_.end(), [](const auto& p) { return !p->h; }),
                    routines_.end());
}

// Called with next_frame or end_of_frame as the turn being served. Timed waits and predicates are
// checked only in the next_frame turn, so a predicate is asked once per such turn.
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
            // Resumes on the first frame at or past the wake time: with wake_at 2.0 and frames at
            // 1.99 and 2.02, it goes on at 2.02.
            due = kind == WaitKind::next_frame && clock_.time >= s->wake_at;
            break;
        case WaitKind::unscaled_seconds:
            due = kind == WaitKind::next_frame && clock_.unscaled_time >= s->wake_at;
            break;
        case WaitKind::until:
            // An empty predicate counts as fulfilled.
            due = kind == WaitKind::next_frame && (!pr.until || pr.until());
            break;
        case WaitKind::end_of_frame:
            due = kind == WaitKind::end_of_frame;
            break;
        // The routine suspended on something that set no wait kind, so it goes on in whichever
        // turn comes first.
        case WaitKind::none:
            due = true;
            break;
        }
        if (!due) continue;
        // Cleared before resuming so that the next co_await sets its own kind; an old one left
        // here could be taken for a new wait.
        pr.wait = WaitKind::none;
        s->resume(clock_);
    }
    --routines_running_;
    // Only the outermost run sweeps, since erasing slots would shift the list under a loop still
    // walking it.
    if (routines_running_ == 0) sweep_routines();
}

TimerId World::add_timer(std::unique_ptr<Timer> t) {
    t->id = next_timer_++;
    Timer* p = t.get();
    timer_ids_.emplace(p->id, p);
    if (p->has_owner) {
        p->key = p->owner.get();
        timers_of_.emplace(p->key, p);
    }
    timers_.push_back(std::move(t));
    return p->id;
}

// Only marks the timer. It may be the one firing right now, and freeing it would destroy the
// callable while it runs.
void World::kill_timer(Timer& t) {
    t.dead = true;
    timers_dead_ = true;
}

// The operation is stored by name and looked up when it fires. A negative delay counts as 0, and a
// period of 0 or less means it fires once. Repeated calls add separate timers.
TimerId World::invoke(Component& owner, std::string op, float delay, float period) {
    auto t = std::make_unique<Timer>();
    t->owner = Ref<Component>(&owner);
    t->has_owner = true;
    t->op = std::move(op);
    t->at = clock_.time + std::max(0.0f, delay);
    t->period = period;
    return add_timer(std::move(t));
}

void World::cancel_invoke(const Component& owner, std::string_view op) {
    auto [from, to] = timers_of_.equal_range(&owner);
    for (auto it = from; it != to; ++it) {
        Timer& t = *it->second;
        // Timers made by after() have an empty op and are left alone, even when an empty name
        // cancels all the named ones of this owner.
        if (!t.dead && t.owner.get() == &owner && !t.op.empty() && (op.empty() || t.op == op)) kill_timer(t);
    }
}

bool World::is_invoking(const Component& owner, std::string_view op) const {
    auto [from, to] = timers_of_.equal_range(&owner);
    for (auto it = from; it != to; ++it)
        if (!it->second->dead && it->second->owner.get() == &owner && it->second->op == op) return true;
    return false;
}

TimerId World::after(float delay, std::function<void()> fn, Component* owner, float period) {
    auto t = std::make_unique<Timer>();
    // Tells a timer that never had an owner, which may fire, from one whose owner is gone, which
    // must not; the Ref is null in both cases.
    t->has_owner = owner != nullptr;
    if (owner) t->owner = Ref<Component>(owner);
    t->fn = std::move(fn);
    t->at = clock_.time + std::max(0.0f, delay);
    t->period = period;
    return add_timer(std::move(t));
}

void World::cancel_timer(TimerId id) {
    if (auto it = timer_ids_.find(id); it != timer_ids_.end()) kill_timer(*it->second);
}

void World::run_timers() {
    Scope scope(*this);
    ++timers_running_;
    // Timers added while firing wait for the next frame; each fires at most once a frame.
    const size_t n = timers_.size();
    for (size_t i = 0; i < n && i < timers_.size(); ++i) {
        Timer& t = *timers_[i];
        if (t.dead || clock_.time < t.at) continue;
        Component* owner = t.owner.get();
        if (t.has_owner && (!owner || owner->destroyed())) {
            kill_timer(t);
            continue;
        }
        // Settled before the call, so a callback that cancels its own timer has the last word. The
        // next time counts from the planned one, not from now: due at 1.0 with period 0.5 and
        // fired at 1.7, it is next due at 1.5, fires again on the following frame and so catches
        // up.
        if (t.period > 0)
            t.at += t.period;
        else
            kill_timer(t);
        if (!t.op.empty()) {
            const OpInfo* info = owner->type() ? owner->type()->op(t.op) : nullptr;
            if (!info) {
                log_.write("invoke: " + owner->object().name + " has no operation " + t.op);
                // A repeating timer that cannot run is ended here, so the message is logged once
                // and not every period.
                kill_timer(t);
            } else if (!info->call(*owner, {})) {
                log_.write("invoke: operation " + t.op + " takes arguments (" + info->signature + ")");
                kill_timer(t);
            }
        } else {
            t.fn();
        }
    }
    --timers_running_;
    if (timers_running_ == 0 && timers_dead_) sweep_timers();
}

void World::sweep_timers() {
    timers_dead_ = false;
    for (const auto& t : timers_) {
        if (!t->dead) continue;
        timer_ids_.erase(t->id);
        // Timers without an owner were never put in timers_of_, so there is no entry to look for.
        if (!t->has_owner) continue;
        auto [from, to] = timers_of_.equal_range(t->key);
        for (auto it = from; it != to; ++it)
            if (it->second == t.get()) {
                timers_of_.erase(it);
                break;
            }
    }
    timers_.erase(std::remove_if(timers_.begin(), timers_.end(), [](const auto& t) { return t->dead; }),
                  timers_.end());
}

} // namespace plat
