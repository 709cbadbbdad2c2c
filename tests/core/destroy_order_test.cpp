// A flush looks only at what was destroyed: the order of call-backs, what waits for the next
// frame, and the order of those left must be what a pass over the whole scene would give.
#include "platform/core/world.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace plat;

namespace {
std::vector<std::string>* g_log = nullptr;

class mortal : public Component {
public:
    std::string label;
    Ref<SceneObject> kill_object; // destroyed from on_destroy
    Ref<Component> kill_component;
    void on_update() override {
        if (g_log) g_log->push_back("update " + label);
    }
    void on_disable() override {
        if (g_log) g_log->push_back("disable " + label);
    }
    void on_destroy() override {
        if (g_log) g_log->push_back("destroy " + label);
        if (kill_object) world().destroy(kill_object.get());
        if (kill_component) world().destroy(kill_component.get());
    }
};
PLAT_COMPONENT(mortal)

struct Logged : ::testing::Test {
    World world;
    std::vector<std::string> log;
    Logged() { g_log = &log; }
    ~Logged() override { g_log = nullptr; }
    mortal& make(const std::string& label, SceneObject* parent = nullptr) {
        mortal& m = world.create(label, parent).add<mortal>();
        m.label = label;
        return m;
    }
    std::vector<std::string> frame() {
        log.clear();
        world.step(0.01f);
        return log;
    }
};

using Lines = std::vector<std::string>;
} // namespace

TEST_F(Logged, TopsGoInCreationOrderWhateverTheOrderOfTheCalls) {
    mortal& a = make("a");
    mortal& b = make("b");
    make("b1", &b.object());
    mortal& c = make("c");
    world.step(0.01f);
    world.destroy(&c.object());
    world.destroy(&b.object());
    world.destroy(&a.object());
    world.destroy(b.object().children()[0]); // already going with its parent
    log.clear();
    world.step(0.01f);
    Lines destroys;
    for (const std::string& l : log)
        if (l.rfind("update", 0) != 0) destroys.push_back(l);
    EXPECT_EQ(destroys, (Lines{"disable a", "destroy a", "disable b", "disable b1", "destroy b", "destroy b1",
                               "disable c", "destroy c"}));
    EXPECT_TRUE(world.roots().empty());
}

TEST_F(Logged, AComponentAndItsObjectDestroyedInOneFrameGoOnce) {
    mortal& m = make("m");
    world.step(0.01f);
    world.destroy(&m);
    world.destroy(&m.object());
    log.clear();
    world.step(0.01f);
    EXPECT_EQ(log, (Lines{"disable m", "destroy m"})); // no update once it is going
    EXPECT_TRUE(frame().empty());
}

TEST_F(Logged, WhatACallBackDestroysWaitsForTheNextFlush) {
    mortal& a = make("a");
    mortal& b = make("b");
    a.kill_object = &b.object();
    world.step(0.01f);
    world.destroy(&a.object());
    EXPECT_EQ(frame(), (Lines{"update b", "disable a", "destroy a"}));
    EXPECT_EQ(frame(), (Lines{"disable b", "destroy b"}));
    EXPECT_EQ(world.roots().size(), 0u);
}

// As a pass over the live components would: one further on joins this flush, one before waits.
TEST_F(Logged, AComponentDestroyedByAnotherAloneGoesNowIfLaterInCreationOrder) {
    SceneObject& o = world.create("o");
    std::vector<mortal*> ms;
    for (const char* l : {"x", "y", "z"}) {
        ms.push_back(&o.add<mortal>());
        ms.back()->label = l;
    }
    ms[1]->kill_component = ms[2];
    ms[2]->kill_component = ms[0];
    world.step(0.01f);
    world.destroy(ms[1]);
    EXPECT_EQ(frame(), (Lines{"update x", "update z", "disable y", "destroy y", "disable z", "destroy z"}));
    EXPECT_EQ(frame(), (Lines{"disable x", "destroy x"}));
    EXPECT_TRUE(o.components().empty());
}

TEST_F(Logged, AChildTakenOutOfADestroyedObjectStillGoes) {
    mortal& p = make("p");
    mortal& ch = make("ch", &p.object());
    SceneObject& keeper = world.create("keeper");
    world.step(0.01f);
    world.destroy(&p.object());
    ch.object().set_parent(&keeper);
    Ref<SceneObject> child(&ch.object());
    world.step(0.01f);
    EXPECT_FALSE(child);
    EXPECT_TRUE(keeper.children().empty());
    EXPECT_EQ(world.roots(), (std::vector<SceneObject*>{&keeper}));
}

// Enough go that the lists are closed up, and new objects take the freed places: the survivors and
// the new ones keep updating in creation order, and roots() shows no hole.
TEST_F(Logged, TheLivingKeepTheirOrderAcrossManyDestructionsAndNewObjects) {
    std::vector<mortal*> ms;
    for (int i = 0; i < 40; ++i) ms.push_back(&make(std::to_string(i)));
    world.step(0.01f);
    Lines expected;
    std::vector<SceneObject*> roots;
    for (int round = 0; round < 3; ++round) {
        for (size_t i = 0; i < ms.size(); ++i)
            if (ms[i] && (i + static_cast<size_t>(round)) % 3 != 0) {
                world.destroy(&ms[i]->object());
                ms[i] = nullptr;
            }
        world.step(0.01f);
        for (int i = 0; i < 5; ++i)
            ms.push_back(&make("n" + std::to_string(round) + "." + std::to_string(i)));
        world.step(0.01f);
        expected.clear();
        roots.clear();
        for (mortal* m : ms)
            if (m) {
                expected.push_back("update " + m->label);
                roots.push_back(&m->object());
            }
        EXPECT_EQ(frame(), expected) << "round " << round;
        EXPECT_EQ(world.roots(), roots) << "round " << round;
        EXPECT_EQ(world.find_all<mortal>().size(), roots.size());
    }
}
