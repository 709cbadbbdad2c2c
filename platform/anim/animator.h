// Animation controllers: named parameters, layered state machines, clips with events and root
// motion, and the inverse-kinematics pass.
//
// Everything a controller plays is configured data (see the records below): clips by name, and per
// layer a list of states with their transitions. The Anim service steps every enabled controller
// once per frame, after routines and before late updates:
//   1. per layer: take at most one transition (during a cross-fade, only one that interrupts it),
//      then advance the current state (and the state fading out) by the frame time;
//   2. deliver the events the clips passed, as named operations on the controller's object:
//      SceneObject::send(event, {}) or send(event, {int});
//   3. root motion of layer 0: either applied (to a RootMotionBody on the object or its parents,
//      else to the object's transform) or handed to the object's components through
//      RootMotionListener::on_root_motion(), which read delta_position() / delta_rotation();
//   4. bone poses: every bone the clips name (found by name under `skeleton`, else under the
//      controller's object) is set to its rest pose turned and moved by the layers' clips: layer 0
//      from the rest pose, each layer above over the ones below by its weight, and within a layer
//      the states and blended clips by their weights. A clip without a track for a bone leaves it
//      to the layers below; a bone on a body that falls freely (a ragdoll) is left to physics;
//   5. the IK pass: IkListener::on_ik(layer) on the object's components, for each layer with ik_pass;
//      then look_at_bone, if set, turns toward the look-at position by the look-at weight;
//   6. attachments (a held weapon, worn clothes) are placed on their bones; again after the late
//      updates, which may turn a bone (the aim pose turns the spine).
// A frame with no time passing advances nothing and moves nothing; the IK pass still runs.
#pragma once

#include "platform/core/component.h"
#include "platform/core/fields.h"
#include "platform/core/math.h"
#include "platform/core/service.h"

#include <cstddef>
#include <cstdint>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace plat {

enum class AnimParamType : int32_t { Float, Int, Bool, Trigger };
enum class AnimCompare : int32_t { If, IfNot, Greater, Less, Equals, NotEqual };

} // namespace plat

PLAT_ENUM_NAMES(plat::AnimParamType, "float", "int", "bool", "trigger")
PLAT_ENUM_NAMES(plat::AnimCompare, "if", "if_not", "greater", "less", "equals", "not_equal")

namespace plat {

// A named parameter; its value fields double as the configured starting value.
struct AnimParam {
    std::string name;
    AnimParamType type = AnimParamType::Float;
    float f = 0;
    int i = 0;
    bool b = false;          // bool value, or trigger set
    float damp_velocity = 0; // run-time state of damped float sets
    void describe(Fields& fl) { fl("name", name)("type", type)("float", f)("int", i)("bool", b); }
};

// A named event at a time (seconds into the clip), sent with one int argument when send_int is on.
struct AnimEvent {
    std::string name;
    float time = 0;
    bool send_int = false;
    int int_arg = 0;
    void describe(Fields& f) { f("name", name)("time", time)("send_int", send_int)("int", int_arg); }
};

// A bone's pose at a time (seconds into the clip): turned from its rest rotation by `rotation` and
// moved from its rest position by `offset`, in its parent's space.
struct AnimKey {
    float time = 0;
    Quat rotation;
    Vec3 offset;
    void describe(Fields& f) { f("time", time)("rotation", rotation)("offset", offset); }
};

// The keys of one bone, by time; between two keys the pose is interpolated, before the first and
// after the last it holds (a looping clip goes from its last key back to its first).
struct AnimTrack {
    std::string bone;
    std::vector<AnimKey> keys;
    int index = -1; // run-time: the animator's bone, once found
    void describe(Fields& f) { f("bone", bone)("keys", keys); }
};

// An object kept on a bone: each frame placed at `position` and turned by `rotation` in the bone's
// space. The object need not be the bone's child, so its place in the hierarchy (and whatever finds
// it there) stays as it is.
struct AnimAttachment {
    Ref<SceneObject> object;
    std::string bone;
    Vec3 position;
    Quat rotation;
    Ref<SceneObject> found; // run-time: the bone, once found
    void describe(Fields& f) {
        f("object", object)("bone", bone)("position", position)("rotation", rotation);
    }
};

struct AnimClip {
    std::string name;
    float length = 1; // seconds
    bool loop = false;
    Vec3 root_velocity;  // units per second of clip time, in the object's own axes
    float root_turn = 0; // degrees per second of clip time, about up
    std::vector<AnimEvent> events;
    std::vector<AnimTrack> bones;
    AnimClip& event(std::string name, float time) {
        return events.push_back({std::move(name), time, false, 0}), *this;
    }
    AnimClip& event(std::string name, float time, int arg) {
        return events.push_back({std::move(name), time, true, arg}), *this;
    }
    void describe(Fields& f) {
        f("name", name)("length", length)("loop", loop)("root_velocity", root_velocity)(
            "root_turn", root_turn)("events", events)("bones", bones);
    }
    // Building in code: a key of a bone's track (made on first use).
    AnimClip& key(const std::string& bone, float time, Quat rotation, Vec3 offset = {});
};

// Triggers and bools use if / if_not; ints every mode; floats greater and less.
struct AnimCondition {
    std::string param;
    AnimCompare mode = AnimCompare::If;
    float threshold = 0;
    void describe(Fields& f) { f("param", param)("mode", mode)("threshold", threshold); }
};

// Taken when every condition holds and, with has_exit_time, the source state's normalized time
// has reached exit_time (each loop, for a looping state with exit_time below 1). The triggers it
// tested are consumed. duration: seconds of cross-fade.
struct AnimTransition {
    std::string to;
    std::vector<AnimCondition> conditions;
    bool has_exit_time = false;
    float exit_time = 1;
    float duration = 0;
    bool to_self = false;    // from any state: may start its own state again, from the top
    bool interrupts = false; // may cut a cross-fade short (others wait for it to end)
    AnimTransition& when(std::string param, AnimCompare mode = AnimCompare::If, float threshold = 0) {
        return conditions.push_back({std::move(param), mode, threshold}), *this;
    }
    AnimTransition& at_exit(float normalized_time = 1) {
        return has_exit_time = true, exit_time = normalized_time, *this;
    }
    AnimTransition& fade(float seconds) { return duration = seconds, *this; }
    AnimTransition& restarting() { return to_self = true, *this; }
    AnimTransition& interrupting() { return interrupts = true, *this; }
    void describe(Fields& f) {
        f("to", to)("conditions", conditions)("has_exit_time",
                                              has_exit_time)("exit_time", exit_time)("duration", duration);
        f("to_self", to_self)("interrupts", interrupts);
    }
};

struct AnimBlendPoint {
    std::string clip;
    float threshold = 0;
    void describe(Fields& f) { f("clip", clip)("threshold", threshold); }
};

// A state plays one clip, or, with blend_param set, blends the clips of `blend` by that float
// (1D, between the two neighbouring thresholds; clips kept in step by normalized time). A blend
// state loops as its first clip does. Playback rate: the controller's speed × speed × the float
// speed_param if set (negative rates count as 0).
struct AnimState {
    std::string name;
    std::string clip;
    float speed = 1;
    std::string speed_param;
    std::string blend_param;
    std::vector<AnimBlendPoint> blend;
    std::vector<AnimTransition> transitions;
    // Building in code: the reference holds until the next add to the same list.
    AnimTransition& add_transition(std::string to) {
        AnimTransition& t = transitions.emplace_back();
        t.to = std::move(to);
        return t;
    }
    void describe(Fields& f) {
        f("name", name)("clip", clip)("speed", speed)("speed_param", speed_param)("blend_param", blend_param)(
            "blend", blend)("transitions", transitions);
    }
};

struct AnimLayer {
    std::string name;
    float weight = 1; // stored as given; any float
    bool ik_pass = true;
    std::string default_state; // empty: the first state
    std::vector<AnimState> states;
    std::vector<AnimTransition> any_state; // checked before the current state's own transitions
    AnimState& add_state(std::string name, std::string clip = {}) {
        AnimState& st = states.emplace_back();
        st.name = std::move(name);
        st.clip = std::move(clip);
        return st;
    }
    AnimTransition& add_any_state(std::string to) {
        AnimTransition& t = any_state.emplace_back();
        t.to = std::move(to);
        return t;
    }
    void describe(Fields& f) {
        f("name", name)("weight", weight)("ik_pass", ik_pass)("default_state", default_state)(
            "states", states)("any_state", any_state);
    }

    // Run-time state.
    int current = -1;    // index into states; -1 until the first frame
    float time = 0;      // normalized time of the current state, unwrapped (1.5 = half into loop 2)
    float last_time = 0; // its value before the last advance
    bool fresh = false;  // entered and not yet advanced: events at time 0 still due
    int previous = -1;   // the state fading out, or -1
    float previous_time = 0;
    float fade = 0; // seconds into the cross-fade
    float fade_duration = 0;
};

class Animator : public Component {
public:
    std::vector<AnimParam> parameters;
    std::vector<AnimClip> clips;
    std::vector<AnimLayer> layers;
    bool apply_root_motion = false;
    float speed = 1;
    // The bone the look-at turns (a head), by the look-at weight, after the IK pass; may be empty.
    Ref<SceneObject> look_at_bone;
    // Where the clips' bones are found by name; empty: under the controller's own object.
    Ref<SceneObject> skeleton;
    std::vector<AnimAttachment> attachments;

    void describe(Fields& f) override {
        f("parameters", parameters)("clips", clips)("layers", layers)("apply_root_motion",
                                                                      apply_root_motion)("speed", speed);
        f("look_at_bone", look_at_bone)("skeleton", skeleton)("attachments", attachments);
    }
    void on_create() override;
    void on_enable() override;
    void on_disable() override;
    void on_destroy() override;
    void on_late_update() override { place_attachments(); }

    // Building in code (tests, tools); returns the new entry, valid until the next add to the same
    // list. An existing parameter is kept.
    AnimParam& add_parameter(std::string name, AnimParamType type);
    AnimLayer& add_layer(std::string name = {});
    AnimClip& add_clip(std::string name, float length, bool loop = false);

    // Parameters. An unknown name or a parameter of another type is logged once and ignored
    // (reads give 0 / false).
    void set_float(std::string_view name, float v);
    // Moves the stored value toward v by smooth damping with damp_time over dt seconds.
    void set_float(std::string_view name, float v, float damp_time, float dt);
    void set_int(std::string_view name, int v);
    void set_bool(std::string_view name, bool v);
    // A trigger stays set until a transition consumes it or it is reset.
    void set_trigger(std::string_view name);
    void reset_trigger(std::string_view name);
    [[nodiscard]] float get_float(std::string_view name) const;
    [[nodiscard]] int get_int(std::string_view name) const;
    [[nodiscard]] bool get_bool(std::string_view name) const;
    [[nodiscard]] bool get_trigger(std::string_view name) const;
    [[nodiscard]] bool has_parameter(std::string_view name) const;

    // Layers by index; an index out of range is logged and ignored (weight reads give 0).
    [[nodiscard]] int layer_count() const { return static_cast<int>(layers.size()); }
    [[nodiscard]] int layer_index(std::string_view name) const; // -1 when none
    [[nodiscard]] float layer_weight(int layer) const;
    void set_layer_weight(int layer, float w);

    // States. play() jumps to a state at once (no fade), at a normalized time.
    void play(std::string_view state, int layer = 0, float normalized_time = 0);
    // The current state's name ("" before the first frame or without states).
    [[nodiscard]] std::string_view current_state(int layer = 0) const;
    [[nodiscard]] float normalized_time(int layer = 0) const;
    [[nodiscard]] bool in_transition(int layer = 0) const;

    // This frame's root motion: displacement (world axes) and turn, and the velocity it implies.
    [[nodiscard]] Vec3 delta_position() const { return delta_position_; }
    [[nodiscard]] Quat delta_rotation() const { return delta_rotation_; }
    [[nodiscard]] Vec3 velocity() const { return velocity_; }

    // Look-at for the IK pass, kept until set again.
    void set_look_at_weight(float w) { look_at_weight_ = w; }
    void set_look_at_position(Vec3 p) { look_at_position_ = p; }
    [[nodiscard]] float look_at_weight() const { return look_at_weight_; }
    [[nodiscard]] Vec3 look_at_position() const { return look_at_position_; }

    // One frame, as the Anim service runs it (see the top of this file).
    void step(float dt);

private:
    struct Mix { // the clips of a state with their weights
        const AnimClip* clip[2] = {nullptr, nullptr};
        float weight[2] = {1, 0};
        int n = 1;
        int dominant = 0;
        bool loop = false;
        float length = 1; // weighted length: seconds per normalized unit at rate 1
    };
    struct Fired {
        std::string name;
        bool send_int = false;
        int arg = 0;
    };
    AnimParam* param(std::string_view name, AnimParamType type, const char* what);
    const AnimParam* param(std::string_view name, AnimParamType type, const char* what) const;
    const AnimClip* clip(std::string_view name) const;
    int state_index(const AnimLayer& l, std::string_view name) const;
    Mix mix(const AnimState& s) const;
    float rate(const AnimState& s) const;
    bool condition_holds(const AnimCondition& c) const;
    bool exit_reached(const AnimLayer& l, const AnimTransition& t) const;
    const AnimTransition* pick(AnimLayer& l);
    void enter(AnimLayer& l, int state, float normalized_time, float fade);
    struct Advance {
        float time; // the new normalized time
        bool loop;
    };
    // Advances one state, collects its events, adds its root motion (scaled by weight) to the sums.
    Advance advance(const AnimState& s, float time, bool fresh, float dt, float weight, bool motion);
    void validate();
    void pose_look_at();

    // Bone poses (animator_pose.cpp).
    struct Bone {
        Ref<SceneObject> object;
        Quat rest_rotation;
        Vec3 rest_position;
        Quat pose; // this frame's, from the rest
        Vec3 offset;
        Quat sum; // of the layer being mixed, weighted
        Vec3 offset_sum;
        float weight = 0;
    };
    void find_bones();
    void pose_bones();
    void place_attachments();
    void add_state_pose(const AnimState& s, float time, float weight);
    std::vector<Bone> bones_;
    size_t bones_found_for_ = SIZE_MAX; // the number of clips the bones were found for
    void warn(std::string_view key, const std::string& line) const;

    Vec3 delta_position_;
    Quat delta_rotation_;
    Vec3 velocity_;
    Vec3 motion_local_; // root motion sums of the frame, in the object's axes
    float motion_turn_ = 0;
    float look_at_weight_ = 0;
    Vec3 look_at_position_;
    std::vector<Fired> fired_; // scratch, reused every frame
    size_t fired_count_ = 0;
    mutable std::set<std::string, std::less<>> warned_;
};

// Steps the world's enabled animators each frame, in the order they were enabled.
class Anim : public Service {
public:
    explicit Anim(World& w) : Service(w) {}

    // Animators being stepped; for tests and benchmarks.
    [[nodiscard]] size_t count() const { return animators_.size(); }

private:
    // The animators' side: they join while enabled.
    friend class Animator;
    void add(Animator& a);
    void remove(const Animator& a);

    void animate(float dt) override;
    void scene_unloaded() override { animators_.clear(); }

    std::vector<Ref<Animator>> animators_;
    std::vector<Ref<Animator>> stepping_;
};

} // namespace plat
