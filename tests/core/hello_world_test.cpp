// The README's "Your first component", as a test: a component with configured fields, made from
// level data, called every frame, and reachable from the network through one remote operation.
#include "platform/core/world.h"
#include "platform/data/data.h"
#include "platform/net/identity.h"
#include "platform/net/net.h"

#include <gtest/gtest.h>

using namespace plat;

namespace {

// A lamp that blinks every `period` seconds and can be switched off by any peer.
class hello_lamp : public Component {
public:
    float period = 1;  // configured
    std::string label; // configured
    int blinks = 0;    // run-time state
    bool lit = true;

    void describe(Fields& f) override { f("period", period)("label", label); }
    static void operations(Ops<hello_lamp>& o) {
        o.remote("switch_off", &hello_lamp::switch_off, From::anyone);
    }

    void on_update() override {
        if (!lit) return;
        since_ += world().dt();
        if (since_ < period) return;
        since_ -= period;
        ++blinks;
    }
    void switch_off(std::string who) {
        lit = false;
        world().log().write(label + " switched off by " + who);
    }

private:
    float since_ = 0;
};
PLAT_COMPONENT(hello_lamp)

constexpr const char* kLevel = R"({"objects": [
    {"name": "Lamp", "position": [0, 3, 0], "components": [
        {"type": "NetIdentity", "fields": {"id": 7}},
        {"type": "hello_lamp", "fields": {"period": 0.5, "label": "porch"}}]}]})";

} // namespace

TEST(HelloWorld, AComponentFromLevelDataRunsEveryFrame) {
    World world;
    ASSERT_TRUE(data::load_scene_text(world, kLevel));
    auto* lamp = world.find("Lamp")->get<hello_lamp>();
    ASSERT_NE(lamp, nullptr);
    EXPECT_EQ(lamp->label, "porch");

    for (int i = 0; i < 60; ++i) world.step(1.0f / 60); // one second
    EXPECT_EQ(lamp->blinks, 2);
}

TEST(HelloWorld, ARemoteOperationRunsThroughTheIdentity) {
    World world;
    ASSERT_TRUE(data::load_scene_text(world, kLevel));
    Net& net = world.service<Net>();
    net.set_offline(true);
    net.join_or_create("asas");
    world.step(1.0f / 60);
    ASSERT_TRUE(net.in_room());

    auto* id = world.find("Lamp")->get<NetIdentity>();
    EXPECT_TRUE(id->rpc("switch_off", RpcTarget::all, {std::string("me")}));
    EXPECT_FALSE(world.find("Lamp")->get<hello_lamp>()->lit);
    EXPECT_TRUE(world.log().contains("porch switched off by me"));
}

TEST(HelloWorld, AFieldTheComponentDoesNotHaveIsAnErrorAndLoadsNothing) {
    World world;
    std::string error;
    EXPECT_FALSE(data::load_scene_text(
        world,
        R"({"objects": [{"name": "Lamp", "components": [{"type": "hello_lamp", "fields": {"colour": 3}}]}]})",
        "scenes/test.json", "", &error));
    EXPECT_NE(error.find("colour"), std::string::npos) << error;
    EXPECT_EQ(world.find("Lamp"), nullptr);
}
