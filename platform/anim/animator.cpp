#include "platform/anim/animator.h"

#include "platform/anim/root_motion.h"
#include "platform/core/log.h"
#include "platform/core/registry.h"
#include "platform/core/scene_object.h"
#include "platform/core/world.h"

#include <algorithm>
#include <cmath>

PLAT_COMPONENT_IN(plat, Animator)

namespace plat {

namespace {

// Shorter clips than this are played as this long, so a zero length cannot divide by zero.
constexpr float min_length = 1e-4f;
// A frame never fires more than this many loops' worth of events (a tiny looping clip and a long
// frame would otherwise flood the object with calls).
constexpr long max_loops_per_frame = 64;
// A state never advances more than this in one frame (a wild speed parameter stays finite).
constexpr float max_advance = 1e4f;
// Looping states shed whole loops past this, keeping float precision over long runs.
constexpr float rewrap_after = 256;

// Without a clip the length is 1, so the normalized time of an empty state runs in seconds at rate
// 1 and its exit time still works.
float clip_length(const AnimClip* c) {
    return c ? std::max(c->length, min_length) : 1.0f;
}

const char* type_name(AnimParamType t) {
    switch (t) {
    case AnimParamType::Float:
        return "float";
    case AnimParamType::Int:
        return "int";
    case AnimParamType::Bool:
        return "bool";
    case AnimParamType::Trigger:
        return "trigger";
    }
    return "?";
}

// Mirrors condition_holds, which gives false for the pairs refused here. A mode added there must
// be added here too, or validate warns about a condition that works.
bool mode_fits(AnimParamType t, AnimCompare m) {
    switch (t) {
    case AnimParamType::Float:
        return m == AnimCompare::Greater || m == AnimCompare::Less;
    case AnimParamType::Int:
        return m != AnimCompare::If && m != AnimCompare::IfNot;
    case AnimParamType::Bool:
    case AnimParamType::Trigger:
        return m == AnimCompare::If || m == AnimCompare::IfNot;
    }
    return false;
}

} // namespace

// ---------------------------------------------------------------------------------------------
// Life

void Animator::on_create() {
    validate();
}

void Animator::on_enable() {
    world().service<Anim>().add(*this);
}

// on_destroy removes the animator as well; whichever comes second finds nothing left to erase.
void Animator::on_disable() {
    if (Anim* a = world().find_service<Anim>()) a->remove(*this);
}

void Animator::on_destroy() {
    if (Anim* a = world().find_service<Anim>()) a->remove(*this);
}

// The key, not the text, decides what counts as the same complaint, so a mistake repeated every
// frame is logged once per animator. The plain log serves an animator that has no object.
void Animator::warn(std::string_view key, const std::string& line) const {
    if (warned_.contains(key)) return;
    warned_.emplace(key);
    const std::string text = "animator on " + (object_ptr() ? object().name : std::string("?")) + ": " + line;
    if (object_ptr())
        world().log().write(text);
    else
        plat::log(text);
}

// Configuration mistakes are reported once, at creation; at run time the bad entries do nothing.
void Animator::validate() {
    for (size_t i = 0; i < parameters.size(); ++i) {
        if (parameters[i].name.empty()) warn("cfg:param-empty", "a parameter has no name");
        for (size_t j = 0; j < i; ++j)
            if (parameters[j].name == parameters[i].name)
                warn("cfg:param-dup:" + parameters[i].name,
                     "parameter " + parameters[i].name + " declared twice");
    }
    for (const AnimClip& c : clips) {
        // Written as a negated test so that a length that is not a number is caught too.
        if (!(c.length > 0)) warn("cfg:len:" + c.name, "clip " + c.name + " has no length");
        for (const AnimEvent& e : c.events)
            if (!(e.time >= 0 && e.time <= c.length))
                warn("cfg:evt:" + c.name + e.name,
                     "event " + e.name + " of clip " + c.name + " lies outside the clip: it never fires");
    }
    auto check_clip = [&](const std::string& name, const std::string& where) {
        if (!name.empty() && !clip(name)) warn("cfg:clip:" + name, where + " plays unknown clip " + name);
    };
    auto check_float = [&](const std::string& name, const std::string& where) {
        if (name.empty()) return;
        const AnimParam* p = nullptr;
        for (const AnimParam& q : parameters)
            if (q.name == name) p = &q;
        if (!p || p->type != AnimParamType::Float)
            warn("cfg:float:" + name, where + " reads " + name + ", which is not a float parameter");
    };
    for (const AnimLayer& l : layers) {
        auto check_transitions = [&](const std::vector<AnimTransition>& ts, const std::string& from) {
            for (const AnimTransition& t : ts) {
                if (state_index(l, t.to) < 0)
                    warn("cfg:to:" + l.name + from + t.to,
                         "transition from " + from + " to unknown state " + t.to);
                // pick skips such a transition as well; without that it would be taken on the
                // first frame.
                if (t.conditions.empty() && !t.has_exit_time)
                    warn("cfg:never:" + l.name + from + t.to,
                         "transition from " + from + " to " + t.to +
                             " has no condition and no exit time: ignored");
                for (const AnimCondition& c : t.conditions) {
                    const AnimParam* p = nullptr;
                    for (const AnimParam& q : parameters)
                        if (q.name == c.param) p = &q;
                    if (!p)
                        warn("cfg:cond:" + c.param,
                             "transition from " + from + " tests unknown parameter " + c.param);
                    else if (!mode_fits(p->type, c.mode))
                        warn("cfg:mode:" + c.param, "transition from " + from + " tests " +
                                                        type_name(p->type) + " " + c.param +
                                                        " in a way that never holds");
                }
            }
        };
        if (!l.default_state.empty() && state_index(l, l.default_state) < 0)
            warn("cfg:default:" + l.name, "layer " + l.name + " starts in unknown state " + l.default_state);
        check_transitions(l.any_state, "any state");
        for (const AnimState& s : l.states) {
            check_clip(s.clip, "state " + s.name);
            for (const AnimBlendPoint& b : s.blend) check_clip(b.clip, "state " + s.name);
            check_float(s.blend_param, "state " + s.name);
            check_float(s.speed_param, "state " + s.name);
            check_transitions(s.transitions, s.name);
        }
    }
}

// ---------------------------------------------------------------------------------------------
// Building in code

AnimParam& Animator::add_parameter(std::string name, AnimParamType type) {
    // An existing parameter is returned as it is, with its own type, even when another type was
    // asked for.
    for (AnimParam& p : parameters)
        if (p.name == name) return p;
    AnimParam& p = parameters.emplace_back();
    p.name = std::move(name);
    p.type = type;
    return p;
}

// Fill the layer in before adding another, since growing the list may move the earlier ones. Names
// are not checked for duplicates, and layer_index finds the first.
AnimLayer& Animator::add_layer(std::string name) {
    AnimLayer& l = layers.emplace_back();
    l.name = std::move(name);
    return l;
}

AnimClip& Animator::add_clip(std::string name, float length, bool loop) {
    AnimClip& c = clips.emplace_back();
    c.name = std::move(name);
    c.length = length;
    c.loop = loop;
    return c;
}

// ---------------------------------------------------------------------------------------------
// Parameters

const AnimParam* Animator::param(std::string_view name, AnimParamType type, const char* what) const {
    for (const AnimParam& p : parameters) {
        if (p.name != name) continue;
        if (p.type == type) return &p;
        // The key holds the kind of call, so a wrong set_int and a wrong get_int on one parameter
        // are reported separately, while an unknown name is reported once for all calls.
        warn(std::string("type:") + what + ":" + std::string(name), std::string(what) + " on " +
                                                                        type_name(p.type) + " parameter " +
                                                                        std::string(name) + ": ignored");
        return nullptr;
    }
    warn("param:" + std::string(name), std::string(what) + " on unknown parameter " + std::string(name));
    return nullptr;
}

AnimParam* Animator::param(std::string_view name, AnimParamType type, const char* what) {
    // The cast only takes off the const added on this line; the parameter belongs to this
    // non-const animator.
    return const_cast<AnimParam*>(static_cast<const Animator*>(this)->param(name, type, what));
}

bool Animator::has_parameter(std::string_view name) const {
    return std::any_of(parameters.begin(), parameters.end(),
                       [&](const AnimParam& p) { return p.name == name; });
}

void Animator::set_float(std::string_view name, float v) {
    if (AnimParam* p = param(name, AnimParamType::Float, "set_float")) p->f = v;
}

// damp_velocity stays in the parameter between calls, so the smoothing carries on from frame to
// frame. Call it every frame with that frame's dt until the value has settled.
void Animator::set_float(std::string_view name, float v, float damp_time, float dt) {
    if (AnimParam* p = param(name, AnimParamType::Float, "set_float"))
        p->f = smooth_damp(p->f, v, p->damp_velocity, damp_time, dt);
}

void Animator::set_int(std::string_view name, int v) {
    if (AnimParam* p = param(name, AnimParamType::Int, "set_int")) p->i = v;
}

void Animator::set_bool(std::string_view name, bool v) {
    if (AnimParam* p = param(name, AnimParamType::Bool, "set_bool")) p->b = v;
}

// The flag stays up until a transition that tests it is taken or reset_trigger lowers it, so a
// trigger set during a cross-fade can still act when the fade is over.
void Animator::set_trigger(std::string_view name) {
    if (AnimParam* p = param(name, AnimParamType::Trigger, "set_trigger")) p->b = true;
}

void Animator::reset_trigger(std::string_view name) {
    if (AnimParam* p = param(name, AnimParamType::Trigger, "reset_trigger")) p->b = false;
}

float Animator::get_float(std::string_view name) const {
    const AnimParam* p = param(name, AnimParamType::Float, "get_float");
    return p ? p->f : 0.0f;
}

int Animator::get_int(std::string_view name) const {
    const AnimParam* p = param(name, AnimParamType::Int, "get_int");
    return p ? p->i : 0;
}

bool Animator::get_bool(std::string_view name) const {
    const AnimParam* p = param(name, AnimParamType::Bool, "get_bool");
    return p && p->b;
}

bool Animator::get_trigger(std::string_view name) const {
    const AnimParam* p = param(name, AnimParamType::Trigger, "get_trigger");
    return p && p->b;
}

// ---------------------------------------------------------------------------------------------
// Layers and states

int Animator::layer_index(std::string_view name) const {
    for (size_t i = 0; i < layers.size(); ++i)
        if (layers[i].name == name) return static_cast<int>(i);
    return -1;
}

float Animator::layer_weight(int layer) const {
    if (layer < 0 || layer >= layer_count()) {
        warn("layer:" + std::to_string(layer), "no layer " + std::to_string(layer));
        return 0;
    }
    return layers[static_cast<size_t>(layer)].weight;
}

void Animator::set_layer_weight(int layer, float w) {
    if (layer < 0 || layer >= layer_count()) {
        warn("layer:" + std::to_string(layer), "no layer " + std::to_string(layer));
        return;
    }
    layers[static_cast<size_t>(layer)].weight = w;
}

int Animator::state_index(const AnimLayer& l, std::string_view name) const {
    for (size_t i = 0; i < l.states.size(); ++i)
        if (l.states[i].name == name) return static_cast<int>(i);
    return -1;
}

const AnimClip* Animator::clip(std::string_view name) const {
    if (name.empty()) return nullptr;
    for (const AnimClip& c : clips)
        if (c.name == name) return &c;
    return nullptr;
}

// Cuts straight to the state, dropping a cross-fade in progress, and restarts the state when it is
// already current. A start at 0.5 skips the events before the middle; a negative or non-finite
// time becomes 0.
void Animator::play(std::string_view state, int layer, float normalized_time) {
    if (layer < 0 || layer >= layer_count()) {
        warn("layer:" + std::to_string(layer),
             "play " + std::string(state) + ": no layer " + std::to_string(layer));
        return;
    }
    AnimLayer& l = layers[static_cast<size_t>(layer)];
    const int s = state_index(l, state);
    if (s < 0) {
        warn("play:" + std::string(state), "play: no state " + std::string(state));
        return;
    }
    enter(l, s, std::isfinite(normalized_time) ? std::max(0.0f, normalized_time) : 0.0f, 0);
}

// The view points at the state's own name, so it must not be kept beyond a change to the layer's
// states.
std::string_view Animator::current_state(int layer) const {
    if (layer < 0 || layer >= layer_count()) return {};
    const AnimLayer& l = layers[static_cast<size_t>(layer)];
    if (l.current < 0 || l.current >= static_cast<int>(l.states.size())) return {};
    return l.states[static_cast<size_t>(l.current)].name;
}

float Animator::normalized_time(int layer) const {
    if (layer < 0 || layer >= layer_count()) return 0;
    return layers[static_cast<size_t>(layer)].time;
}

bool Animator::in_transition(int layer) const {
    if (layer < 0 || layer >= layer_count()) return false;
    return layers[static_cast<size_t>(layer)].previous >= 0;
}

Animator::Mix Animator::mix(const AnimState& s) const {
    Mix m;
    if (s.blend_param.empty() || s.blend.empty()) {
        m.clip[0] = clip(s.clip);
        m.loop = m.clip[0] && m.clip[0]->loop;
        m.length = clip_length(m.clip[0]);
        return m;
    }
    float v = 0;
    for (const AnimParam& p : parameters)
        if (p.name == s.blend_param && p.type == AnimParamType::Float) v = p.f;
    // The neighbours of v among the thresholds; below or above them all, the nearest one alone.
    int lo = -1, hi = -1;
    // The points need not be sorted, as each pass keeps the closest threshold on either side.
    // Among equal thresholds the first one wins.
    for (size_t i = 0; i < s.blend.size(); ++i) {
        const float t = s.blend[i].threshold;
        if (t <= v && (lo < 0 || t > s.blend[static_cast<size_t>(lo)].threshold)) lo = static_cast<int>(i);
        if (t >= v && (hi < 0 || t < s.blend[static_cast<size_t>(hi)].threshold)) hi = static_cast<int>(i);
    }
    if (lo < 0 && hi < 0) lo = 0; // v is not a number
    // The first point decides for the whole blend whether it loops.
    m.loop = clip(s.blend[0].clip) && clip(s.blend[0].clip)->loop;
    // Takes a single clip when v lies beyond either end or exactly on a threshold. What remains
    // has hi above lo, so the division below has a positive divisor.
    if (lo < 0 || hi < 0 || lo == hi ||
        s.blend[static_cast<size_t>(hi)].threshold <= s.blend[static_cast<size_t>(lo)].threshold) {
        m.clip[0] = clip(s.blend[static_cast<size_t>(lo >= 0 ? lo : hi)].clip);
        m.length = clip_length(m.clip[0]);
        return m;
    }
    const float a = s.blend[static_cast<size_t>(lo)].threshold,
                b = s.blend[static_cast<size_t>(hi)].threshold;
    // With thresholds 2 and 6, v = 3 gives t = 0.25 and weights 0.75 and 0.25. For clips of 1 and
    // 2 seconds the blended length is 1.25, and both clips pass through their cycle in step.
    const float t = (v - a) / (b - a);
    m.n = 2;
    m.clip[0] = clip(s.blend[static_cast<size_t>(lo)].clip);
    m.clip[1] = clip(s.blend[static_cast<size_t>(hi)].clip);
    m.weight[0] = 1 - t;
    m.weight[1] = t;
    m.dominant = t > 0.5f ? 1 : 0;
    m.length = m.weight[0] * clip_length(m.clip[0]) + m.weight[1] * clip_length(m.clip[1]);
    return m;
}

// The animator's speed, the state's speed and the optional parameter are multiplied. A negative
// product holds the state still instead of playing it backwards, and a missing parameter counts as
// 1.
float Animator::rate(const AnimState& s) const {
    float r = speed * s.speed;
    if (!s.speed_param.empty())
        for (const AnimParam& p : parameters)
            if (p.name == s.speed_param && p.type == AnimParamType::Float) r *= p.f;
    return r > 0 ? r : 0; // also for a rate that is not a number
}

// A condition on an unknown parameter is false, so its transition cannot be taken.
bool Animator::condition_holds(const AnimCondition& c) const {
    for (const AnimParam& p : parameters) {
        if (p.name != c.param) continue;
        switch (p.type) {
        case AnimParamType::Float:
            return (c.mode == AnimCompare::Greater && p.f > c.threshold) ||
                   (c.mode == AnimCompare::Less && p.f < c.threshold);
        case AnimParamType::Int: {
            // Thresholds are floats. Whole numbers up to 16777216 convert exactly, so Equals can
            // be relied on within that range.
            const float v = static_cast<float>(p.i);
            switch (c.mode) {
            case AnimCompare::Greater:
                return v > c.threshold;
            case AnimCompare::Less:
                return v < c.threshold;
            case AnimCompare::Equals:
                return v == c.threshold;
            case AnimCompare::NotEqual:
                return v != c.threshold;
            default:
                return false;
            }
        }
        case AnimParamType::Bool:
        case AnimParamType::Trigger:
            return (c.mode == AnimCompare::If && p.b) || (c.mode == AnimCompare::IfNot && !p.b);
        }
    }
    return false;
}

bool Animator::exit_reached(const AnimLayer& l, const AnimTransition& t) const {
    if (!t.has_exit_time) return true;
    const float e = std::max(0.0f, t.exit_time);
    const bool loop = mix(l.states[static_cast<size_t>(l.current)]).loop;
    // A clip played once, or an exit after at least one full loop, only needs the time to have
    // been reached, so the state can also leave on a later frame when its conditions come true.
    if (!loop || e >= 1) return l.time >= e;
    // A looping state passes its exit time once per loop; the last advance must have crossed it.
    if (l.fresh) return false;
    // With e = 0.75, going from 1.7 to 1.8 gives floor(1.05) = 1 above floor(0.95) = 0, a
    // crossing; from 1.8 to 1.9 both are 1. A condition that comes true between two crossings
    // therefore waits for the next one.
    return std::floor(l.time - e) > std::floor(l.last_time - e);
}

const AnimTransition* Animator::pick(AnimLayer& l) {
    // A cross-fade is not interrupted, but by a transition that says it may be.
    const bool fading = l.previous >= 0;
    auto usable = [&](const AnimTransition& t, bool any_state) {
        if (fading && !t.interrupts) return false;
        if (t.conditions.empty() && !t.has_exit_time) return false;
        const int to = state_index(l, t.to);
        if (to < 0 || (any_state && to == l.current && !t.to_self)) return false;
        for (const AnimCondition& c : t.conditions)
            if (!condition_holds(c)) return false;
        return exit_reached(l, t);
    };
    for (const AnimTransition& t : l.any_state)
        if (usable(t, true)) return &t;
    for (const AnimTransition& t : l.states[static_cast<size_t>(l.current)].transitions)
        if (usable(t, false)) return &t;
    return nullptr;
}

// With a fade, the state being left goes on as previous with its own time; without one it is
// dropped at once. fresh marks that no advance has happened yet: advance then includes events at
// the exact start, and a looping state's exit waits.
void Animator::enter(AnimLayer& l, int state, float normalized_time, float fade) {
    if (fade > 0 && l.current >= 0 && l.current < static_cast<int>(l.states.size())) {
        l.previous = l.current;
        l.previous_time = l.time;
        l.fade = 0;
        l.fade_duration = fade;
    } else {
        l.previous = -1;
    }
    l.current = state;
    l.time = l.last_time = normalized_time;
    l.fresh = true;
}

// ---------------------------------------------------------------------------------------------
// The frame

Animator::Advance Animator::advance(const AnimState& s, float time, bool fresh, float dt, float weight,
                                    bool motion) {
    const Mix m = mix(s);
    const float a = time;
    // The gain is in plays of the clip: at rate 1, a frame of 0.1 seconds adds 0.05 to a clip of 2
    // seconds.
    const float b = time + std::min(rate(s) * dt / m.length, max_advance);

    // Events of the clip that weighs most; a fresh state also fires those at its very start.
    if (const AnimClip* c = m.clip[m.dominant]; c && !c->events.empty()) {
        const float len = clip_length(c);
        // The span is open at its start and closed at its end, so an event that falls exactly
        // between two frames fires once, in the frame that reaches it.
        auto due = [&](float t, float from, float to) { return (fresh ? t >= from : t > from) && t <= to; };
        auto fire = [&](const AnimEvent& e) {
            // Entries are reused from frame to frame and only the first fired_count_ are valid, so
            // the list grows just when a frame fires more than any before it.
            if (fired_count_ == fired_.size()) fired_.emplace_back();
            Fired& f = fired_[fired_count_++];
            f.name = e.name;
            f.send_int = e.send_int;
            f.arg = e.int_arg;
        };
        if (m.loop) {
            // Events are laid out along the unwrapped time. For a clip of 2 seconds going from 0.9
            // to 1.3 the span is 1.8 to 2.6: an event at 0.5 misses in loop 0 and fires in loop 1,
            // at 2.5.
            const float from = a * len, to = b * len;
            const long k0 = static_cast<long>(std::floor(a));
            const long k1 = std::min(static_cast<long>(std::floor(b)), k0 + max_loops_per_frame);
            for (long k = k0; k <= k1; ++k)
                for (const AnimEvent& e : c->events)
                    if (e.time >= 0 && e.time <= c->length &&
                        due(e.time + static_cast<float>(k) * len, from, to))
                        fire(e);
        } else {
            // Capped at the clip's end, so that once it has been reached the span of later frames
            // is empty and a finished clip fires nothing more.
            const float from = std::min(a, 1.0f) * len, to = std::min(b, 1.0f) * len;
            for (const AnimEvent& e : c->events)
                if (due(e.time, from, to)) fire(e);
        }
    }

    if (motion && weight != 0) {
        // Normalized time actually played: a finished clip holds still.
        const float played = m.loop ? b - a : std::min(b, 1.0f) - std::min(a, 1.0f);
        for (int i = 0; i < m.n; ++i) {
            const AnimClip* c = m.clip[i];
            if (!c) continue;
            // Blended clips cover the same share of their own lengths; each then counts by its
            // blend weight and by the state's weight in the cross-fade.
            const float seconds = played * clip_length(c) * m.weight[i] * weight;
            motion_local_ += c->root_velocity * seconds;
            motion_turn_ += c->root_turn * seconds;
        }
    }
    return {b, m.loop};
}

void Animator::step(float dt) {
    delta_position_ = Vec3::zero();
    delta_rotation_ = Quat::identity();
    velocity_ = Vec3::zero();
    motion_local_ = Vec3::zero();
    motion_turn_ = 0;
    fired_count_ = 0;
    SceneObject& obj = object();

    if (dt > 0) {
        for (size_t li = 0; li < layers.size(); ++li) {
            AnimLayer& l = layers[li];
            const int n = static_cast<int>(l.states.size());
            if (n == 0) continue;
            if (l.current < 0 || l.current >= n) enter(l, std::max(0, state_index(l, l.default_state)), 0, 0);
            if (l.previous >= n) l.previous = -1;

            if (const AnimTransition* t = pick(l)) {
                for (const AnimCondition& c : t->conditions)
                    for (AnimParam& p : parameters)
                        if (p.name == c.param && p.type == AnimParamType::Trigger) p.b = false;
                enter(l, state_index(l, t->to), 0, t->duration);
            }

            const bool motion = li == 0;
            float w = 1;
            if (l.previous >= 0) {
                l.fade += dt;
                w = l.fade_duration > 0 ? clamp01(l.fade / l.fade_duration) : 1.0f;
                const AnimState& from = l.states[static_cast<size_t>(l.previous)];
                l.previous_time = advance(from, l.previous_time, false, dt, 1 - w, motion).time;
                if (w >= 1) l.previous = -1;
            }
            const Advance r =
                advance(l.states[static_cast<size_t>(l.current)], l.time, l.fresh, dt, w, motion);
            l.last_time = l.time;
            l.time = r.time;
            l.fresh = false;
            if (r.loop && l.time > rewrap_after) {
                const float k = std::floor(l.time) - 1;
                l.time -= k;
                l.last_time -= k;
            }
        }
        if (motion_local_ != Vec3::zero() || motion_turn_ != 0) {
            delta_position_ = obj.rotation().rotate(motion_local_);
            delta_rotation_ = Quat::angle_axis(motion_turn_, Vec3::up());
        }
        velocity_ = delta_position_ / dt;
    }

    for (size_t i = 0; i < fired_count_; ++i) {
        const Fired f = fired_[i];
        Args args;
        if (f.send_int) args.emplace_back(f.arg);
        if (obj.send(f.name, args) == 0) warn("event:" + f.name, "event " + f.name + " reached no component");
    }
    if (!active_and_enabled()) return; // an event switched us off

    if (dt > 0) {
        if (apply_root_motion) {
            if (motion_local_ != Vec3::zero() || motion_turn_ != 0) {
                if (RootMotionBody* body = obj.get_in_parents<RootMotionBody>()) {
                    body->move_by_root_motion(delta_position_, delta_rotation_);
                } else {
                    obj.set_position(obj.position() + delta_position_);
                    obj.set_rotation(delta_rotation_ * obj.rotation());
                }
            }
        } else {
            // Index loop: a call-back may add components.
            for (size_t i = 0; i < obj.components().size(); ++i) {
                Component* c = obj.components()[i].get();
                if (auto* l = listener_of<RootMotionListener>(c); l && c->active_and_enabled())
                    l->on_root_motion();
            }
        }
    }

    pose_bones();
    for (size_t li = 0; li < layers.size(); ++li) {
        if (!layers[li].ik_pass) continue;
        for (size_t i = 0; i < obj.components().size(); ++i) {
            Component* c = obj.components()[i].get();
            if (auto* l = listener_of<IkListener>(c); l && c->active_and_enabled())
                l->on_ik(static_cast<int>(li));
        }
    }
    pose_look_at();
    place_attachments();
}

void Animator::pose_look_at() {
    SceneObject* bone = look_at_bone.get();
    const float w = clamp01(look_at_weight_);
    if (!bone || w <= 0) return;
    const Vec3 to = look_at_position_ - bone->position();
    // Within 0.0001 units of the target there is no usable direction to normalize, so the bone
    // keeps its rotation.
    if (to.sqr_length() < 1e-8f) return;
    // The weight is the share of the turn: 0.5 brings the bone halfway from its present rotation
    // to facing the target.
    bone->set_rotation(slerp(bone->rotation(), Quat::look_rotation(to.normalized()), w));
}

// ---------------------------------------------------------------------------------------------
// The service

void Anim::add(Animator& a) {
    // An animator listed twice would be stepped twice in a frame and play at double speed.
    for (const Ref<Animator>& r : animators_)
        if (r.get() == &a) return;
    animators_.emplace_back(&a);
}

// Also drops references whose animator is gone, so that dead entries do not pile up.
void Anim::remove(const Animator& a) {
    std::erase_if(animators_, [&](const Ref<Animator>& r) { return !r || r.get() == &a; });
}

// Walks a copy, because events and listeners called from step can enable or disable animators and
// so change animators_. One switched off or destroyed meanwhile is passed over by the checks, and
// one added waits for the next call.
void Anim::animate(float dt) {
    stepping_ = animators_;
    for (const Ref<Animator>& r : stepping_) {
        Animator* a = r.get();
        if (a && a->active_and_enabled()) a->step(dt);
    }
    stepping_.clear();
}

} // namespace plat
