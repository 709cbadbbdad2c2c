// The brain for bodies without path-finding and the patrol enemy.
#include "enemies/ai_zombie.h"
#include "enemies/intelligence_observation.h"
#include "enemies/intelligence_plus.h"
#include "flow/layers.h"
#include "platform/physics/character_controller.h"
#include "tests/enemies/yard.h"

#include <gtest/gtest.h>

using namespace plat;

namespace {
// A body with a controller, health, this brain and an observation volume of radius 20.
intelligence_plus& plus_zombie(Yard& y, Vec3 at, bool offline = false) {
    World::Scope scope(y.w);
    World::Building b(y.w);
    SceneObject& z = y.w.create("plus");
    z.set_position(at);
    auto& cc = z.add<CharacterController>();
    cc.radius = 0.35f;
    cc.height = 1.8f;
    cc.center = {0, 0.9f, 0};
    z.add<stats>().health = 50;
    SceneObject& eyes = y.w.create("observation", &z);
    eyes.set_layer(layers::ignore_queries);
    eyes.add<SphereCollider>().is_trigger = true;
    eyes.get<SphereCollider>()->radius = 20;
    intelligence_plus& brain = z.add<intelligence_plus>();
    brain.obs = &eyes.add<intelligence_observation>();
    brain.detectable = (1 << 0) | (1 << 11);
    brain.idletime = 2;
    brain.roamtime = 3;
    brain.offline = offline;
    return brain;
}
} // namespace

TEST(PlusBrain, ItChasesWhatItSeesAndGoesIdleAtOnceWhenSightIsLost) {
    Yard y(walled());
    y.join();
    SceneObject& p = y.add_player({9, 0, 5});
    intelligence_plus& b = plus_zombie(y, {0, 0, -5});
    b.state = AIState::idle;
    b.timer = 100; // idling, looking
    y.frames(3);
    EXPECT_EQ(b.TARGET.get(), &p);
    EXPECT_EQ(b.state, AIState::chase);
    EXPECT_EQ(b.state_number, 3);
    const float timer = b.timer;
    p.set_position({0, 0, 5}); // behind the wall
    y.frames(1);
    EXPECT_EQ(b.state, AIState::idle);
    EXPECT_FLOAT_EQ(b.timer, timer); // not reset
}

TEST(PlusBrain, ItIdlesAndRoamsForItsConfiguredTimesAndDiesWithItsHealth) {
    Yard y;
    y.join();
    intelligence_plus& b = plus_zombie(y, {0, 0, 0});
    y.frames(1); // a fresh brain's timer is out: it roams at once
    EXPECT_EQ(b.state, AIState::roaming);
    EXPECT_NEAR(b.timer, 3, 0.05f);
    // 3.2 s is just over the roaming time of 3 s. The predicate stops on the first idle frame,
    // which is why the timer still reads close to the full 2 s.
    ASSERT_TRUE(y.until([&] { return b.state == AIState::idle; }, 3.2f));
    EXPECT_NEAR(b.timer, 2, 0.05f);
    b.get<stats>()->health = 0;
    y.frames(1);
    EXPECT_EQ(b.state, AIState::death);
    EXPECT_FALSE(b.get<CharacterController>()->enabled());
}

// The host joins first, which makes the second yard the guest. A fresh brain that thinks leaves
// idle in its first frame, so a state still idle after two frames shows that the brain did not
// run.
TEST(PlusBrain, OnAPeerThatIsNotTheHostItThinksOnlyWhenOffline) {
    NetHub hub;
    YardOptions h, g;
    h.hub = g.hub = &hub;
    h.name = "host";
    g.name = "guest";
    Yard host(h), guest(g);
    host.join();
    guest.join();
    for (const bool offline : {false, true}) {
        intelligence_plus& b = plus_zombie(guest, {0, 0, 0}, offline);
        guest.frames(2);
        EXPECT_EQ(b.enabled(), offline);
        EXPECT_EQ(b.state != AIState::idle, offline);
    }
}

// 0.5 s is 30 frames: after 20 the enemy still idles, after 40 it patrols and its idle time has
// been set to 4 for the next rest.
TEST(PatrolEnemy, ItIdlesUntilItsTimeIsOutThenPatrolsAndStopsForGoodWhenDead) {
    Yard y;
    y.join();
    World::Scope scope(y.w);
    SceneObject& z = y.w.create("walker");
    stats& s = z.add<stats>();
    s.health = 10;
    ai_zombie& a = z.add<ai_zombie>();
    a.idle_time = 0.5f;
    y.frames(20);
    EXPECT_EQ(a.state, ai_zombie::State::Idle);
    y.frames(20);
    EXPECT_EQ(a.state, ai_zombie::State::Patrol);
    EXPECT_NEAR(a.idle_time, 4, 0.001f);
    s.health = 0;
    y.frames(1);
    // The state is forced back to idle by hand. A routine still running would take 10/60 s, about
    // 0.17, off the idle time in the next ten frames, far more than the tolerance of 0.001.
    a.state = ai_zombie::State::Idle;
    y.frames(10);
    EXPECT_NEAR(a.idle_time, 4, 0.001f); // the routine has ended
    EXPECT_EQ(y.w.log().count("a new patrol path"), 1);
}
