// A character model with an animation controller: triggers start clips, clips send their events to
// the model's components, root motion moves the body or is handed over, and floats are damped.
#include "platform/anim/animator.h"
#include "platform/anim/root_motion.h"
#include "platform/core/world.h"
#include "platform/data/data.h"

#include <gtest/gtest.h>

using namespace plat;

namespace {

// The model's event receiver: notes each event with the frame it arrived in.
class event_log : public Component {
public:
    std::vector<std::string> seen;
    void shoot() { note("shoot"); }
    void activate_item(int t) { note("activate_item " + std::to_string(t)); }
    void playfootstep() { note("playfootstep"); }
    // Clip events find their methods by these strings, so each name has to match the event name
    // given to the clip.
    static void operations(Ops<event_log>& o) {
        o("shoot", &event_log::shoot)("activate_item", &event_log::activate_item)("playfootstep",
                                                                                  &event_log::playfootstep);
    }
    void note(const std::string& what) {
        // The frame number is added on arrival, which lets a test check timing as well as order,
        // as in "shoot @4".
        seen.push_back(what + " @" + std::to_string(world().clock().frame));
    }
};
PLAT_COMPONENT(event_log)

// A body that takes root motion itself, as a character controller does.
class fake_body : public Component, public RootMotionBody {
public:
    Vec3 moved;
    int calls = 0;
    // Sums the displacements and ignores the rotation; the call count shows whether a frame was
    // skipped or delivered twice.
    void move_by_root_motion(Vec3 d, Quat) override {
        moved += d;
        ++calls;
    }
};
PLAT_COMPONENT(fake_body)

// Reads the hand-off the way a path-finding brain does: speed from the frame's displacement.
class speed_reader : public Component, public RootMotionListener {
public:
    // Starts at -1 so that a callback that never came can't pass for a speed of zero.
    float speed = -1;
    int calls = 0;
    void on_root_motion() override {
        ++calls;
        // delta_position covers one frame, so it is divided by that frame's dt: 0.2 units in 0.1 s
        // read as a speed of 2.
        speed = get<Animator>()->delta_position().length() / world().dt();
    }
};
PLAT_COMPONENT(speed_reader)

class ik_reader : public Component, public IkListener {
public:
    std::vector<int> layers;
    void on_ik(int layer) override {
        layers.push_back(layer);
        // Weight and target are set from inside the callback; the test reads them back from the
        // animator once the frame is over.
        get<Animator>()->set_look_at_weight(0.7f);
        get<Animator>()->set_look_at_position(object().position() + Vec3{0, 1.6f, 0});
    }
};
PLAT_COMPONENT(ik_reader)

// idle (looping, still) --"use"--> attack (1 s: shoot at 0.25, activate_item(1) at 0.45) --exit--> idle;
// walk loops at 2 units per second while "moving" is set.
void humanoid(Animator& a) {
    a.add_parameter("use", AnimParamType::Trigger);
    a.add_parameter("moving", AnimParamType::Bool);
    // The order of these calls matters, because later tests reach walk as clips[2]. The same goes
    // for the states below: states[0] is idle and states[1] is walk.
    a.add_clip("idle", 2, true);
    // The trailing 1 is the event's integer argument and arrives as activate_item(1); shoot takes
    // none.
    a.add_clip("attack", 1).event("shoot", 0.25f).event("activate_item", 0.45f, 1);
    a.add_clip("walk", 1, true).root_velocity = {0, 0, 2};

    AnimLayer& base = a.add_layer("Base");
    base.add_state("idle", "idle").add_transition("walk").when("moving");
    base.add_state("walk", "walk").add_transition("idle").when("moving", AnimCompare::IfNot);
    base.add_state("attack", "attack").add_transition("idle").at_exit(1);
    // The attack can start from whichever state is current, so a test may raise "use" while the
    // model idles or walks.
    base.add_any_state("attack").when("use");
}

// The model is a child of the character, so a test can put components on either one and see which
// of the two an effect reaches. Members are built in declaration order, so the world has to come
// first.
struct Animation : ::testing::Test {
    World world;
    SceneObject& character = world.create("character");
    SceneObject& model = world.create("model", &character);
    Animator& anim = model.add<Animator>();
    event_log& events = model.add<event_log>();
    void SetUp() override { humanoid(anim); }
    void frames(int n, float dt = 0.1f) {
        for (int i = 0; i < n; ++i) world.step(dt);
    }
};

} // namespace

TEST_F(Animation, TriggerStartsAClipWhoseEventsArriveAtTheirTimes) {
    event_log& elsewhere = character.add<event_log>(); // on the character root, not the model
    frames(1);
    EXPECT_EQ(anim.current_state(), "idle");

    anim.set_trigger("use"); // during frame 2's updates, as a fire input would
    frames(7);               // frames 2..8: attack time 0.1, 0.2, ... 0.7
    // Attack time passes 0.25 on its third frame (0.3, frame 4) and 0.45 on its fifth (0.5, frame
    // 6). The log on the parent has to stay empty, since events go to the animator's own object.
    EXPECT_EQ(events.seen, (std::vector<std::string>{"shoot @4", "activate_item 1 @6"}));
    EXPECT_TRUE(elsewhere.seen.empty());
    EXPECT_FALSE(anim.get_trigger("use")) << "the transition consumed the trigger";

    frames(5); // reaches its end and goes back to idle; nothing fires twice
    EXPECT_EQ(anim.current_state(), "idle");
    EXPECT_EQ(events.seen.size(), 2u);
}

TEST_F(Animation, LoopingClipFiresItsEventEveryLoopAndUnheardEventsAreLogged) {
    anim.clips[2].event("playfootstep", 0.5f).event("nobody_listens", 0.1f);
    anim.set_bool("moving", true);
    // This short frame ends at 0.05 s, before both events, so all the firing falls into the long
    // frame that follows.
    frames(1, 0.05f); // enters walk
    // Walk time runs from 0.05 to 2.05 s and passes 0.5 and 1.5, hence two footsteps in one frame.
    // The unheard event is passed twice as well, at 0.1 and 1.1.
    frames(1, 2.0f);  // one long frame covers two loops
    EXPECT_EQ(events.seen, (std::vector<std::string>{"playfootstep @2", "playfootstep @2"}));
    EXPECT_EQ(world.log().count("nobody_listens reached no component"), 1) << "logged once, not per loop";
}

TEST_F(Animation, AppliedRootMotionMovesTheBodyBySpeedTimesTime) {
    // The body sits on the parent, so the animator has to look beyond its own object to find what
    // it should move.
    fake_body& body = character.add<fake_body>();
    anim.apply_root_motion = true;
    // A yaw of 90 degrees turns the clip's forward +z into world +x, so the test also shows that
    // root motion follows the facing.
    character.set_euler_angles({0, 90, 0}); // facing +x
    anim.set_bool("moving", true);
    frames(1); // idle -> walk, first 0.1 s of walking
    frames(9);
    // Ten frames of 0.1 s at 2 units per second make 2 units. The frame that takes the transition
    // already counts in full, because that transition has no duration.
    EXPECT_NEAR(body.moved.x, 2.0f, 1e-4f);
    EXPECT_NEAR(body.moved.z, 0.0f, 1e-4f);
    EXPECT_EQ(body.calls, 10);
    EXPECT_EQ(model.position(), Vec3::zero()) << "the body moved, not the model's transform";

    // Without a body the transform itself is moved.
    world.destroy(&body);
    // Half a second at 2 units per second is 1 unit, counted from zero because the body took all
    // the earlier motion.
    frames(5);
    EXPECT_NEAR(model.position().x, 1.0f, 1e-4f);
}

TEST_F(Animation, RootMotionHandedOffReachesTheCallBackInstead) {
    speed_reader& brain = model.add<speed_reader>();
    anim.set_bool("moving", true);
    frames(10);
    // The listener is given the displacement and nothing applies it, so the speed reads 2 while
    // the model stays at the origin.
    EXPECT_EQ(brain.calls, 10);
    EXPECT_NEAR(brain.speed, 2.0f, 1e-4f);
    EXPECT_EQ(model.position(), Vec3::zero());

    anim.set_bool("moving", false);
    // The callback goes on in idle with a zero displacement, so the reader doesn't keep its last
    // walking speed.
    frames(2);
    EXPECT_EQ(brain.speed, 0.0f) << "standing still hands over zero";
}

TEST_F(Animation, DampedFloatTrailsItsTarget) {
    anim.add_parameter("InputVertical", AnimParamType::Float);
    float reference = 0, velocity = 0;
    float previous = 0;
    // Thirty steps of 1/60 s make 0.5 s, five times the damping time: enough to pass 0.9 while the
    // value still stays below its target.
    for (int i = 0; i < 30; ++i) {
        anim.set_float("InputVertical", 1, 0.1f, 1.0f / 60);
        // The reference keeps its own velocity and takes the same steps. Equality at each step
        // shows that the animator carries the damping velocity from call to call, and not just the
        // value.
        reference = smooth_damp(reference, 1, velocity, 0.1f, 1.0f / 60);
        const float v = anim.get_float("InputVertical");
        EXPECT_FLOAT_EQ(v, reference);
        EXPECT_GT(v, previous);
        EXPECT_LT(v, 1.0f);
        previous = v;
    }
    EXPECT_GT(previous, 0.9f);
    anim.set_float("InputVertical", 0.25f); // an undamped set lands at once
    EXPECT_EQ(anim.get_float("InputVertical"), 0.25f);
}

TEST_F(Animation, TransitionConditionsOnBoolsIntsAndFloats) {
    struct Case {
        const char* what;
        AnimParamType type;
        AnimCompare mode;
        float threshold;
        float value; // given to the parameter
        bool taken;
    };
    // Greater and Less are strict, so an int of 2 is not greater than a threshold of 2. Equals
    // does not work on floats: even 0.5 against 0.5 leaves the state unchanged.
    const Case cases[] = {
        {"bool if, true", AnimParamType::Bool, AnimCompare::If, 0, 1, true},
        {"bool if, false", AnimParamType::Bool, AnimCompare::If, 0, 0, false},
        {"bool if_not, false", AnimParamType::Bool, AnimCompare::IfNot, 0, 0, true},
        {"int equals", AnimParamType::Int, AnimCompare::Equals, 3, 3, true},
        {"int equals, other", AnimParamType::Int, AnimCompare::Equals, 3, 2, false},
        {"int not_equal", AnimParamType::Int, AnimCompare::NotEqual, 3, 2, true},
        {"int greater", AnimParamType::Int, AnimCompare::Greater, 2, 2, false},
        {"int less", AnimParamType::Int, AnimCompare::Less, 2, 1, true},
        {"float greater", AnimParamType::Float, AnimCompare::Greater, 0.5f, 0.6f, true},
        {"float less", AnimParamType::Float, AnimCompare::Less, 0.5f, 0.6f, false},
        {"float equals never holds", AnimParamType::Float, AnimCompare::Equals, 0.5f, 0.5f, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each row gets a fresh world, so no parameter or state left by the row before can decide
        // the result.
        World w;
        SceneObject& o = w.create("zombie");
        Animator& a = o.add<Animator>();
        a.add_parameter("p", c.type);
        AnimLayer& l = a.add_layer();
        // "from" is added first and is where the layer starts. The transition has no exit time and
        // no duration, so a single step is enough to take it.
        l.add_state("from").add_transition("to").when("p", c.mode, c.threshold);
        l.add_state("to");
        if (c.type == AnimParamType::Bool) a.set_bool("p", c.value != 0);
        if (c.type == AnimParamType::Int) a.set_int("p", static_cast<int>(c.value));
        if (c.type == AnimParamType::Float) a.set_float("p", c.value);
        w.step(0.1f);
        EXPECT_EQ(a.current_state(), c.taken ? "to" : "from");
    }
}

TEST_F(Animation, LocomotionBlendsByAFloat) {
    anim.add_parameter("InputVertical", AnimParamType::Float);
    anim.add_clip("run", 1, true).root_velocity = {0, 0, 6};
    AnimState& move = anim.layers[0].add_state("move");
    move.blend_param = "InputVertical";
    move.blend = {{"idle", 0}, {"walk", 1}, {"run", 2}};
    speed_reader& brain = model.add<speed_reader>();

    // Clips of different lengths are kept in step by normalized time; idle (2 s) still weighs in.
    const struct {
        // At input 0.5, idle (2 s) and walk (1 s) weigh half each, which gives a common cycle of
        // 1.5 s. Walk's half share covers 1 unit in that cycle, about 0.667 units per second. At
        // 1.5 both clips last 1 s and their speeds average to 4. An input of 3 lies past the last
        // entry, so run plays alone.
        float input, speed;
    } cases[] = {{0, 0}, {0.5f, 0.5f * 2 / 1.5f}, {1, 2}, {1.5f, 4}, {2, 6}, {3, 6}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.input);
        // No transition leads into move, so it is entered by name. The parameter is set before the
        // frame so that this frame already blends with it.
        anim.play("move");
        anim.set_float("InputVertical", c.input);
        frames(1);
        EXPECT_NEAR(brain.speed, c.speed, 1e-4f);
    }
}

TEST_F(Animation, CrossFadeBlendsRootMotionOverItsDuration) {
    anim.layers[0].states[0].transitions[0].duration = 0.4f; // idle -> walk fades in over 0.4 s
    speed_reader& brain = model.add<speed_reader>();
    anim.set_bool("moving", true);
    frames(1);
    EXPECT_TRUE(anim.in_transition());
    // After 0.1 s of the 0.4 s fade walk weighs 0.25, and idle adds no motion, so the speed is
    // 0.5.
    EXPECT_NEAR(brain.speed, 2 * 0.25f, 1e-4f);
    // Five frames in all make 0.5 s, past the end of the fade, so walk counts in full.
    frames(4);
    EXPECT_FALSE(anim.in_transition());
    EXPECT_NEAR(brain.speed, 2, 1e-4f);
}

TEST_F(Animation, LayerWeightsKeepAnyValue) {
    anim.add_layer("aim");
    // Weights outside 0 to 1, negative ones included, are stored as given and not clamped.
    for (float w : {0.5f, 2.0f, -2.0f}) {
        anim.set_layer_weight(1, w);
        EXPECT_EQ(anim.layer_weight(1), w);
    }
    EXPECT_EQ(anim.layer_index("aim"), 1);
    // Only layers 0 and 1 exist here. Writing to a missing layer is logged and dropped, and
    // reading one gives 0.
    anim.set_layer_weight(5, 1);
    EXPECT_EQ(anim.layer_weight(5), 0);
    EXPECT_TRUE(world.log().contains("no layer 5"));
}

TEST_F(Animation, UnknownParametersAndWrongTypesAreLoggedOnceAndIgnored) {
    // The call is repeated to show that a wrong name is reported once, so a component that sets it
    // every frame doesn't flood the log.
    for (int i = 0; i < 3; ++i) anim.set_float("Speed", 1);
    anim.set_bool("use", true); // a trigger, not a bool
    EXPECT_EQ(anim.get_float("Speed"), 0);
    EXPECT_FALSE(anim.get_trigger("use"));
    EXPECT_EQ(world.log().count("unknown parameter Speed"), 1);
    EXPECT_TRUE(world.log().contains("set_bool on trigger parameter use"));
}

TEST_F(Animation, BadConfigurationIsReportedAtCreation) {
    SceneObject& o = world.create("door");
    Animator* a = nullptr;
    {
        // Creation happens when this scope closes, so the bad entries have to be in place before
        // its closing brace to be reported.
        World::Building b(world); // as the loader builds: fields first, then on_create
        a = &o.add<Animator>();
        a->add_parameter("open", AnimParamType::Trigger);
        AnimLayer& l = a->add_layer();
        AnimState& shut = l.add_state("shut", "missing_clip");
        shut.add_transition("opened").when("open", AnimCompare::Greater, 0);
        // This transition is wrong twice, in its target and in its parameter, and each mistake
        // gets its own log line.
        shut.add_transition("nowhere").when("ghost");
        l.add_state("opened");
        a->add_clip("creak", 1).event("late", 3);
    }
    for (const char* line :
         {"state shut plays unknown clip missing_clip", "tests trigger open in a way that never holds",
          "to unknown state nowhere", "tests unknown parameter ghost",
          "event late of clip creak lies outside the clip"})
        EXPECT_TRUE(world.log().contains(line)) << line;
    // With the trigger raised, a Greater test on it still doesn't count as If, so shut stays the
    // current state.
    a->set_trigger("open");
    world.step(0.1f); // the bad entries do nothing
    EXPECT_EQ(a->current_state(), "shut");
}

TEST_F(Animation, DisabledControllerStandsStillButKeepsItsParameters) {
    speed_reader& brain = model.add<speed_reader>();
    anim.set_bool("moving", true);
    frames(2);
    anim.set_enabled(false);
    anim.set_trigger("use");
    frames(10);
    // Both calls date from before the controller was disabled; the ten frames after that add none.
    EXPECT_EQ(brain.calls, 2);
    EXPECT_TRUE(events.seen.empty());
    EXPECT_TRUE(anim.get_trigger("use")) << "kept until the controller runs again";
    anim.set_enabled(true);
    // The waiting trigger starts the attack as soon as the controller runs. Five frames take it to
    // 0.5 s, past its events at 0.25 and 0.45.
    frames(5);
    EXPECT_EQ(events.seen.size(), 2u);
}

TEST_F(Animation, IkPassRunsPerLayerAfterTheAnimation) {
    ik_reader& ik = model.add<ik_reader>();
    anim.add_layer("aim").ik_pass = false;
    anim.add_layer("head");
    // Only the parent is moved, so the look-at target shows that the model's world position was
    // used: 3 comes from the parent and 1.6 from the reader.
    character.set_position({3, 0, 0});
    frames(2);
    // Base is layer 0 and head is layer 2; aim has its pass switched off and is skipped. Two
    // frames give the pair twice.
    EXPECT_EQ(ik.layers, (std::vector<int>{0, 2, 0, 2}));
    EXPECT_FLOAT_EQ(anim.look_at_weight(), 0.7f);
    EXPECT_EQ(anim.look_at_position(), (Vec3{3, 1.6f, 0}));
}

TEST_F(Animation, CopiesPlayOnTheirOwn) {
    anim.set_bool("moving", true);
    frames(3);
    SceneObject* copy = world.instantiate(model, nullptr);
    Animator* other = copy->get<Animator>();
    ASSERT_NE(other, nullptr);
    // Clearing the flag on the copy must not reach the original, which keeps its own parameters
    // and goes on walking.
    other->set_bool("moving", false);
    frames(2);
    EXPECT_EQ(anim.current_state(), "walk");
    EXPECT_EQ(other->current_state(), "idle");
}

TEST(AnimationData, ControllerConfiguredFromLevelData) {
    World world;
    // Two layers run side by side: Base waits for state to equal 3, while Arms plays equip on its
    // trigger and returns to empty when the clip ends.
    const char* level = R"({"objects": [{"name": "character", "children": [{"name": "model", "components": [
        {"type": "event_log"},
        {"type": "Animator", "fields": {
            "apply_root_motion": true,
            "parameters": [{"name": "equip_rifle", "type": "trigger"}, {"name": "state", "type": "int", "int": 1}],
            "clips": [{"name": "idle", "length": 1, "loop": true},
                      {"name": "equip", "length": 0.5, "events": [{"name": "activate_item", "time": 0.25, "send_int": true, "int": 1}]},
                      {"name": "chase", "length": 1, "loop": true, "root_velocity": [0, 0, 4]}],
            "layers": [{"name": "Base", "states": [
                {"name": "idle", "clip": "idle", "transitions": [
                    {"to": "chase", "conditions": [{"param": "state", "mode": "equals", "threshold": 3}]}]},
                {"name": "chase", "clip": "chase"}]},
              {"name": "Arms", "weight": 0, "states": [
                {"name": "empty"},
                {"name": "equip", "clip": "equip", "transitions": [{"to": "empty", "has_exit_time": true}]}],
               "any_state": [{"to": "equip", "conditions": [{"param": "equip_rifle", "mode": "if"}]}]}]}}]}]}]})";
    std::string error;
    ASSERT_TRUE(data::load_scene_text(world, level, "level", ".", &error)) << error;
    SceneObject* model = world.find("character/model");
    ASSERT_NE(model, nullptr);
    Animator& a = *model->get<Animator>();
    EXPECT_EQ(a.get_int("state"), 1);
    EXPECT_EQ(a.layer_weight(1), 0);

    a.set_trigger("equip_rifle");
    a.set_int("state", 3);
    for (int i = 0; i < 4; ++i) world.step(0.1f);
    // The third frame takes equip from 0.2 to 0.3 s, past the event at 0.25. The event fires even
    // though the Arms layer has a weight of 0.
    EXPECT_EQ(model->get<event_log>()->seen, (std::vector<std::string>{"activate_item 1 @3"}));
    EXPECT_EQ(a.current_state(0), "chase");
    EXPECT_NEAR(model->position().z, 1.6f, 1e-4f) << "4 units per second for 0.4 s";
    EXPECT_FALSE(world.log().contains("animator on model"));
}

TEST_F(Animation, WildPlaybackRatesStayBounded) {
    anim.add_parameter("level", AnimParamType::Float);
    // The parameter sets the playback rate of walk, so the values below feed straight into the
    // clip's time.
    anim.layers[0].states[1].speed_param = "level"; // walk
    anim.clips[2].event("playfootstep", 0.5f);
    anim.set_bool("moving", true);
    for (float level : {1e30f, std::numeric_limits<float>::infinity(), std::nanf(""), -5.0f}) {
        SCOPED_TRACE(level);
        anim.set_float("level", level);
        // Cleared each round, so the bound applies to a single frame. At a rate of 1e30, one
        // footstep per loop passed would be far too many to deliver.
        events.seen.clear();
        frames(1);
        EXPECT_LE(events.seen.size(), 65u);
        // An infinite or NaN clip time would carry over into the following frames, so it is
        // checked after each value.
        EXPECT_TRUE(std::isfinite(anim.normalized_time()));
    }
    EXPECT_EQ(anim.current_state(), "walk");
}

TEST_F(Animation, AShotAskedForWhileItsClipPlaysStartsItAgainIfTheTransitionMayRestartIt) {
    struct Case {
        bool restarting, interrupting;
        std::vector<std::string> seen;
    };
    // "use" before frame 2, again before frame 4 (the attack's 0.3 s fade-in still running) and
    // before frame 7; the attack's shot is 0.25 s into it.
    // Without leave to restart nothing; with it, once the fade is over; cutting into it, at once.
    for (const Case& c :
         {Case{false, false, {"shoot @5"}}, Case{true, false, {"shoot @5", "shoot @8", "shoot @11"}},
          Case{true, true, {"shoot @5", "shoot @7", "shoot @10"}}}) {
        World w;
        Animator& a = w.create("model").add<Animator>();
        event_log& log = a.object().add<event_log>();
        humanoid(a);
        AnimTransition& shot = a.layers[0].any_state.back();
        shot.fade(0.3f);
        if (c.restarting) shot.restarting();
        if (c.interrupting) shot.interrupting();
        w.step(0.1f);
        for (int frame = 1; frame < 12; ++frame) {
            if (frame == 2 || frame == 4 || frame == 7) a.set_trigger("use");
            w.step(0.1f);
            if (!c.restarting && frame == 8) a.reset_trigger("use"); // kept: it would start it after the exit
        }
        std::vector<std::string> shots;
        for (const std::string& e : log.seen)
            if (e.rfind("shoot", 0) == 0) shots.push_back(e);
        EXPECT_EQ(shots, c.seen) << c.restarting << c.interrupting;
    }
}
