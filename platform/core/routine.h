// Stepped routines: a member function that suspends itself and resumes on a later frame.
//
//     plat::Routine fade() {
//         for (int i = 0; i < 10; ++i) { alpha -= 0.1f; co_await plat::next_frame(); }
//         co_await plat::wait(2.0f);
//     }
//     world().start_routine(*this, fade());
//
// A routine belongs to a component: it stops when the component is destroyed or its object is
// deactivated. Its frame starts running at once, up to the first co_await.
#pragma once

#include <coroutine>
#include <exception>
#include <functional>
#include <utility>

namespace plat {

enum class WaitKind { none, next_frame, seconds, unscaled_seconds, end_of_frame, until };

class Routine {
public:
    struct promise_type {
        WaitKind wait = WaitKind::none;
        float seconds = 0;
        std::function<bool()> until;

        Routine get_return_object() {
            return Routine{std::coroutine_handle<promise_type>::from_promise(*this)};
        }
        std::suspend_always initial_suspend() noexcept { return {}; }
        std::suspend_always final_suspend() noexcept { return {}; }
        void return_void() noexcept {}
        // Game code does not throw; if something in it does, end the program loudly at the source.
        void unhandled_exception() noexcept { std::terminate(); }
    };
    using Handle = std::coroutine_handle<promise_type>;

    Routine() = default;
    explicit Routine(Handle h) : h_(h) {}
    Routine(Routine&& o) noexcept : h_(std::exchange(o.h_, {})) {}
    Routine& operator=(Routine&& o) noexcept {
        if (this != &o) {
            if (h_) h_.destroy();
            h_ = std::exchange(o.h_, {});
        }
        return *this;
    }
    Routine(const Routine&) = delete;
    Routine& operator=(const Routine&) = delete;
    ~Routine() {
        if (h_) h_.destroy();
    }
    // The scheduler takes the coroutine over.
    Handle release() { return std::exchange(h_, {}); }

private:
    Handle h_;
};

namespace detail {
struct WaitAwaiter {
    WaitKind kind;
    float seconds = 0;
    std::function<bool()> until;
    bool await_ready() const noexcept { return false; }
    void await_suspend(Routine::Handle h) noexcept {
        h.promise().wait = kind;
        h.promise().seconds = seconds;
        h.promise().until = std::move(until);
    }
    void await_resume() const noexcept {}
};
} // namespace detail

// Resume on the next frame, after the every-frame calls.
inline detail::WaitAwaiter next_frame() {
    return {WaitKind::next_frame, 0, {}};
}
// Resume once this many seconds of game time have passed.
inline detail::WaitAwaiter wait(float seconds) {
    return {WaitKind::seconds, seconds, {}};
}
// The same in real time, unaffected by the time scale.
inline detail::WaitAwaiter wait_unscaled(float seconds) {
    return {WaitKind::unscaled_seconds, seconds, {}};
}
// Resume at the end of the current frame, after the after-frame calls.
inline detail::WaitAwaiter end_of_frame() {
    return {WaitKind::end_of_frame, 0, {}};
}
// Resume on the first frame on which the predicate holds.
inline detail::WaitAwaiter wait_until(std::function<bool()> pred) {
    return {WaitKind::until, 0, std::move(pred)};
}

} // namespace plat
