// The check that a room's peers agree: three players on the built-in level in one room of the
// hub agree; then each kind of disagreement, made on one peer, is named with that peer.
#include "apps/load/agree.h"
#include "flow/p_score.h"
#include "platform/net/hub.h"
#include "platform/net/net.h"
#include "tests/support/level_fixture.h"
#include "world/item_spawner.h"

#include <gtest/gtest.h>

#include <functional>

using plat::World;

namespace {
struct Agreement : ::testing::Test {
    plat::NetHub hub{5};
    World a{{1, "a"}}, b{{2, "b"}}, c{{3, "c"}};
    std::vector<World*> all{&a, &b, &c};
    void SetUp() override {
        for (World* w : all) ASSERT_TRUE(fixture::load_built_in_level(*w, {.hub = &hub, .connect = true}));
        frames(5);
        a.find("game_manager")->send("createroom");
        frames(5);
        for (World* w : {&b, &c}) w->find("game_manager")->send("join_game", {std::string("Game 1")});
        frames(30);
    }
    void frames(int n) {
        for (int i = 0; i < n; ++i)
            for (World* w : all) w->step(fixture::frame);
    }
    // w's copy of the character of `owner`'s peer.
    static plat::SceneObject* copy_of(World& w, World& owner) {
        for (plat::SceneObject* o : w.find_with_tag("otherplayer"))
            if (o->get<plat::NetIdentity>()->owner() == owner.service<plat::Net>().actor()) return o;
        return nullptr;
    }
    std::string said() {
        std::string out;
        for (const std::string& l : load::disagreements(all)) out += l + "\n";
        return out;
    }
};
} // namespace

TEST_F(Agreement, PeersOfOneRoomAgreeAndEachKindOfDifferenceIsNamed) {
    ASSERT_TRUE(b.service<plat::Net>().in_room());
    ASSERT_EQ(said(), "");
    struct Case {
        const char* what;
        std::function<void()> spoil;
        const char* named;
    };
    const Case cases[] = {
        {"an emptied point",
         [&] {
             World::Scope s(b);
             item_spawner::instance->wrap.spawned[3] = !item_spawner::instance->wrap.spawned[3];
         },
         "b vs host a: emptied points"},
        {"a point's item",
         [&] {
             World::Scope s(c);
             item_spawner::instance->wrap.points_and_itemid[0] += 1;
         },
         "c vs host a: items at points"},
        {"a copy's kills",
         [&] {
             World::Scope s(c);
             copy_of(c, a)->get<p_score>()->kill += 1;
         },
         "c: a's character has 1 kills 0 deaths, its owner counts 0 and 0"},
        {"an object the owner does not have",
         [&] {
             World::Scope s(b);
             b.service<plat::Net>().instantiate("items/AK", {}, {});
         },
         "network objects"},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        k.spoil();
        const std::string lines = said();
        EXPECT_NE(lines.find(k.named), std::string::npos) << lines;
    }
}
