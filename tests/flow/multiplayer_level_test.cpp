// Two players on the built-in level meet in a room: each sees its own character and the other's.
#include "flow/g_mang.h"
#include "platform/core/world.h"
#include "platform/net/hub.h"
#include "platform/net/net.h"
#include "tests/support/level_fixture.h"

#include <gtest/gtest.h>

#include <memory>

using plat::SceneObject;
using plat::World;

namespace {
struct TwoPlayers : ::testing::Test {
    // Declared ahead of the worlds, so the hub is still there when they are torn down.
    plat::NetHub hub{3};
    World a{{1, "a"}}, b{{2, "b"}};
    void SetUp() override {
        for (World* w : {&a, &b})
            ASSERT_TRUE(fixture::load_built_in_level(*w, {.hub = &hub, .connect = true}));
        // Five frames are enough for both peers to connect and reach the lobby, which creating and
        // joining a room depend on.
        frames(5);
    }
    void frames(int n) {
        for (int i = 0; i < n; ++i) {
            a.step(1.0f / 60);
            b.step(1.0f / 60);
        }
    }
    // The scope selects whose manager instance() returns. It closes on return, and the pointer is
    // then used outside it.
    static g_mang* gm(World& w) {
        World::Scope s(w);
        return g_mang::instance();
    }
    static int count_tagged(World& w, const char* tag) {
        // The cast to int lets the tests compare with plain literals without mixing signed and
        // unsigned.
        return static_cast<int>(w.find_with_tag(tag).size());
    }
};
} // namespace

TEST_F(TwoPlayers, CreateAndJoinARoomAndSeeEachOther) {
    EXPECT_TRUE(a.service<plat::Net>().in_lobby());
    a.find("game_manager")->send("createroom");
    frames(5);
    EXPECT_EQ(a.service<plat::Net>().room_name(), "Game 1");
    EXPECT_EQ(a.service<plat::Net>().room_props().at("s"), "0");
    // The guest has to have the room in its list by now. An ASSERT is used because joining by name
    // would be pointless otherwise.
    ASSERT_EQ(b.service<plat::Net>().room_list().size(), 1u);

    b.find("game_manager")->send("join_game", {std::string("Game 1")});
    frames(10);
    EXPECT_EQ(b.service<plat::Net>().room_name(), "Game 1");
    for (World* w : {&a, &b}) {
        EXPECT_EQ(count_tagged(*w, "Player"), 1) << w->name();
        // Each world tags its own character "Player" and the remote one "otherplayer", so one of
        // each means both were created on both sides and none twice.
        EXPECT_EQ(count_tagged(*w, "otherplayer"), 1) << w->name();
        EXPECT_EQ(gm(*w)->coins, 0) << w->name();
    }
    EXPECT_TRUE(a.log().contains(gm(b)->name + " just joined"));

    // A third room name counts the rooms listed: with one listed, the next is "Game 2".
    World c{{3, "c"}};
    ASSERT_TRUE(fixture::load_built_in_level(c, {.hub = &hub, .connect = true}));
    // Only c is stepped here while a and b stand still. The hub still lists their room, which is
    // what makes the new name "Game 2".
    fixture::frames(c, 5);
    c.find("game_manager")->send("createroom");
    fixture::frames(c, 5);
    EXPECT_EQ(c.service<plat::Net>().room_name(), "Game 2");
}

TEST_F(TwoPlayers, APeerThatQuitsLeavesTheRoomForTheOthers) {
    a.find("game_manager")->send("createroom");
    frames(5);
    b.find("game_manager")->send("join_game", {std::string("Game 1")});
    frames(10);
    // Makes sure the guest's character was there, so that the zero after quitting means it was
    // removed.
    ASSERT_EQ(count_tagged(a, "otherplayer"), 1);
    b.find("game_manager")->send("quit");
    frames(10);
    EXPECT_EQ(count_tagged(a, "otherplayer"), 0);
    EXPECT_EQ(a.service<plat::Net>().players().size(), 1u);
}

TEST_F(TwoPlayers, ScreenButtonsOfTheManagerCannotBePressedFromAnotherPeer) {
    a.find("game_manager")->send("createroom");
    frames(5);
    b.find("game_manager")->send("join_game", {std::string("Game 1")});
    frames(10);
    ASSERT_TRUE(b.service<plat::Net>().in_room());
    plat::NetIdentity* id = b.find("game_manager")->get<plat::NetIdentity>();
    ASSERT_NE(id, nullptr);
    // Sent from the guest's copy of the manager to the others, so the host receives both as remote
    // calls, unlike the local send used for buttons.
    id->rpc("finish_game", plat::RpcTarget::others);
    id->rpc("quit", plat::RpcTarget::others);
    frames(3);
    EXPECT_TRUE(a.service<plat::Net>().in_room());
    // One load is the level itself; a second would mean that a call had been carried out. The log
    // lines below prove that both calls arrived.
    EXPECT_EQ(a.scene_loads(), 1);
    EXPECT_TRUE(a.log().contains("call finish_game from actor 2 on game_manager refused"));
    EXPECT_TRUE(a.log().contains("call quit from actor 2 on game_manager refused"));
}
