// The menu's multiplayer panel on the in-process hub: connecting from its buttons, the lobby's room
// list and its entries, joining a room by its entry, and choosing a region.
#include "flow/gameonfo.h"
#include "flow/multiplayer_ui.h"
#include "flow/onlinegames.h"
#include "platform/net/hub.h"
#include "platform/net/net.h"
#include "platform/ui/layout.h"
#include "platform/ui/widgets.h"
#include "tests/flow/menu_press.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

using plat::SceneObject;
using plat::World;

namespace {
constexpr const char* panel = multiplayer_panel;
constexpr const char* list = room_list;

struct Entry {
    std::string name, players;
    bool can_join = false;
    bool operator==(const Entry&) const = default;
};

// Reads the list as the player sees it, top to bottom. The header is passed over because it has no
// gameonfo, and rows already destroyed are left out, since they can still be among the children.
std::vector<Entry> entries(World& w) {
    std::vector<Entry> out;
    for (SceneObject* c : w.find(list)->children()) {
        const gameonfo* e = c->get<gameonfo>();
        if (!e || c->is_destroyed()) continue;
        out.push_back({e->nameobj->text, e->players->text, e->joinbutton->active_self()});
    }
    return out;
}

struct Lobby : ::testing::Test {
    plat::NetHub hub{11};
    std::vector<std::unique_ptr<World>> worlds;

    // A game on the built-in level, on the hub, not yet connected.
    World& game(const std::string& name) {
        // The seed is the world's place in the list plus one, so no two worlds in a test share
        // one.
        worlds.push_back(
            std::make_unique<World>(plat::WorldOptions{static_cast<uint64_t>(worlds.size() + 1), name}));
        World& w = *worlds.back();
        EXPECT_TRUE(fixture::load_built_in_level(w, {.hub = &hub}));
        return w;
    }
    // `n` bare peers in a room of that name, standing in for other players.
    void crowd(const std::string& room, int n) {
        for (int i = 0; i < n; ++i) {
            worlds.push_back(
                std::make_unique<World>(plat::WorldOptions{static_cast<uint64_t>(worlds.size() + 1), room}));
            World& w = *worlds.back();
            hub.attach(w);
            w.service<plat::Net>().connect("eu", "1.0");
            // The connection gets a step to come up before a room is asked for. The first peer
            // creates the room and the rest join it.
            w.step(1.0f / 60);
            w.service<plat::Net>().join_or_create(room);
        }
    }
    void frames(int n) {
        for (int i = 0; i < n; ++i)
            for (auto& w : worlds) w->step(1.0f / 60);
    }
    // Opens the multiplayer panel and connects from its button.
    void to_lobby(World& w) {
        frames(1);
        EXPECT_EQ(press(w, "screens/menu/tab multiplayer"), 1);
        frames(1);
        EXPECT_TRUE(w.find(std::string(panel) + "/connecting")->active_self());
        // Opening the panel does not connect by itself; that waits for the connect button.
        EXPECT_FALSE(w.find(std::string(panel) + "/lobby")->active_self());
        EXPECT_EQ(press(w, std::string(panel) + "/connecting/connect"), 1);
        frames(5);
        EXPECT_TRUE(w.service<plat::Net>().in_lobby()) << w.name();
        EXPECT_TRUE(w.find(std::string(panel) + "/lobby")->active_self());
        EXPECT_FALSE(w.find(std::string(panel) + "/connecting")->active_self());
    }
};
} // namespace

TEST_F(Lobby, ARoomCreatedFromTheMenuIsListedAndItsEntryJoinsIt) {
    World& a = game("a");
    World& b = game("b");
    to_lobby(a);
    to_lobby(b);
    EXPECT_TRUE(entries(b).empty());
    // Header first, then one cell per row: ten rows fill the list.
    const auto* grid = b.find(list)->get<plat::GridLayout>();
    EXPECT_FLOAT_EQ(grid->cell_size.x, 600);
    EXPECT_FLOAT_EQ(grid->cell_size.y, 33);

    EXPECT_EQ(press(a, std::string(panel) + "/create"), 1);
    frames(5);
    ASSERT_EQ(a.service<plat::Net>().room_name(), "Game 1");
    // The list is not rebuilt before its two seconds are up.
    EXPECT_TRUE(entries(b).empty());
    frames(125);
    EXPECT_EQ(entries(b), (std::vector<Entry>{{"Game 1", "Players :1 / 16 ", true}}));
    EXPECT_NE(b.find(list + std::string("/header")), nullptr);

    const gameonfo* entry = room_entry(b, "Game 1");
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(press(b, entry->joinbutton.get(), "the entry's join button"), 1);
    frames(40);
    EXPECT_EQ(b.service<plat::Net>().room_name(), "Game 1");
    for (World* w : {&a, &b}) {
        EXPECT_EQ(w->find_with_tag("Player").size(), 1u) << w->name();
        EXPECT_EQ(w->find_with_tag("otherplayer").size(), 1u) << w->name();
    }
}

// A tap lands on what lies on top there: a Join below the list's frame would press the menu's
// name controls instead, and that room could never be joined from the screen.
TEST_F(Lobby, NineRoomsEachShowAJoinThatATapAtItPresses) {
    World& a = game("a");
    for (int i = 1; i <= 9; ++i) crowd("Game " + std::to_string(i), 1);
    frames(3);
    to_lobby(a);
    World::Scope scope(a);
    const plat::UiBox frame = plat::ui_box(*a.find(list));
    for (int i = 1; i <= 9; ++i) {
        const std::string room = "Game " + std::to_string(i);
        const gameonfo* entry = room_entry(a, room);
        ASSERT_NE(entry, nullptr) << room;
        const plat::UiBox join = plat::ui_box(*entry->joinbutton);
        EXPECT_TRUE(plat::ui_inside(frame, join.centre)) << room;
        EXPECT_EQ(plat::ui_button_at(join.centre), entry->joinbutton->get<plat::Button>()) << room;
    }
}

TEST_F(Lobby, EntriesShowEachRoomsCountAndOnlyAFullSixteenHidesJoin) {
    World& a = game("a");
    // The button hides at exactly 16, so 17 checks that a larger count still shows it.
    crowd("Full", 16);
    crowd("Crowd", 17);
    crowd("Pair", 2);
    // Three names at the edges of the rule: a line break is refused, 65 letters are one too many,
    // and 64 just fit.
    crowd("Bad\nname", 1);
    crowd(std::string(onlinegames::max_room_name + 1, 'x'), 1);
    crowd(std::string(onlinegames::max_room_name, 'y'), 1);
    frames(3);
    to_lobby(a);
    EXPECT_EQ(entries(a), (std::vector<Entry>{{"Full", "Players :16 / 16 ", false},
                                              {"Crowd", "Players :17 / 16 ", true},
                                              {"Pair", "Players :2 / 16 ", true},
                                              {std::string(64, 'y'), "Players :1 / 16 ", true}}));
    const onlinegames* og = a.find(list)->get<onlinegames>();
    EXPECT_EQ(og->does_room_exist("Pair"), 2);
    // -1 means not listed, for a refused name as well as for one that differs only in case.
    EXPECT_EQ(og->does_room_exist("Bad\nname"), -1);
    EXPECT_EQ(og->does_room_exist("pair"), -1);
    // One line for each refused name, the one with the break and the one of 65 letters.
    EXPECT_EQ(a.log().count("is empty, too long or not printable left out"), 2);
    // A refused name must not be repeated in the log, where its line break would split the entry.
    EXPECT_FALSE(a.log().contains("Bad\nname"));
    EXPECT_FALSE(a.log().contains(std::string(65, 'x')));

    // Everyone else leaves: the list empties, its header stays.
    for (size_t i = 1; i < worlds.size(); ++i) worlds[i]->service<plat::Net>().disconnect();
    frames(130);
    EXPECT_TRUE(entries(a).empty());
    EXPECT_NE(a.find(list + std::string("/header")), nullptr);
}

TEST_F(Lobby, ChoosingARegionReconnectsThereAndShowsOnlyItsRooms) {
    World& a = game("a");
    crowd("In eu", 1);
    to_lobby(a);
    EXPECT_EQ(entries(a).size(), 1u);
    EXPECT_EQ(press(a, std::string(panel) + "/regions/us"), 1);
    // One frame is too short to reconnect, so the connecting view shows in between.
    frames(1);
    EXPECT_TRUE(a.find(std::string(panel) + "/connecting")->active_self());
    frames(5);
    plat::Net& net = a.service<plat::Net>();
    EXPECT_TRUE(net.in_lobby());
    EXPECT_EQ(net.region(), "us");
    // The room made by the crowd is still open, but in another region.
    EXPECT_TRUE(entries(a).empty());
    World::Scope scope(a);
    multiplayer_ui* ui = a.find(panel)->get<multiplayer_ui>();
    // An unknown region is ignored: the choice stays us and the connection stays up.
    ui->change_region_to("mars");
    EXPECT_EQ(ui->selected_region, region_code::us);
    frames(5);
    EXPECT_TRUE(net.in_lobby());
}

TEST_F(Lobby, ALostConnectionOnThePanelReconnectsToTheChosenRegionWithoutAWord) {
    World& a = game("a");
    to_lobby(a);
    EXPECT_EQ(press(a, std::string(panel) + "/regions/kr"), 1);
    frames(5);
    plat::Net& net = a.service<plat::Net>();
    ASSERT_TRUE(net.in_lobby());
    // Counted before the cuts and compared after them, so a notice left by a cut would show as an
    // extra child.
    const size_t notes = a.find("announcements")->children().size();
    // Three in a row, so a reconnect that works only once would fail here.
    for (int cut = 0; cut < 3; ++cut) {
        hub.drop(a);
        // Enough to notice the loss but not to be back.
        frames(1);
        EXPECT_FALSE(net.in_lobby());
        EXPECT_TRUE(a.find(std::string(panel) + "/connecting")->active_self());
        frames(5);
        EXPECT_TRUE(net.in_lobby()) << "after cut " << cut;
        EXPECT_EQ(net.region(), "kr");
        EXPECT_TRUE(a.find(std::string(panel) + "/lobby")->active_self());
    }
    EXPECT_EQ(a.find("announcements")->children().size(), notes);
}

TEST_F(Lobby, LeavingThePanelDisconnectsForGoodAndAChoiceOfRegionConnects) {
    World& a = game("a");
    to_lobby(a);
    EXPECT_EQ(press(a, "screens/menu/tab shop"), 1);
    // 200 frames are over three seconds, more than enough for a retry to show if leaving the panel
    // had not stopped them.
    frames(200);
    plat::Net& net = a.service<plat::Net>();
    EXPECT_EQ(net.state(), plat::NetState::disconnected);
    // Coming back to the panel does not connect; the player has to ask.
    press(a, "screens/menu/tab multiplayer");
    frames(5);
    EXPECT_EQ(net.state(), plat::NetState::disconnected);
    // Without a connection, a region button connects at once.
    EXPECT_EQ(press(a, std::string(panel) + "/regions/jp"), 1);
    frames(5);
    EXPECT_TRUE(net.in_lobby());
    EXPECT_EQ(net.region(), "jp");
}

TEST(LobbyWithoutAServer, ReconnectsWithoutEndButNotOnEveryFrame) {
    World w{{3, "alone"}};
    World::Scope scope(w);
    // No hub is given, so each attempt ends in the logged message counted below.
    ASSERT_TRUE(fixture::load_built_in_level(w));
    w.step(1.0f / 60);
    press(w, "screens/menu/tab multiplayer");
    press(w, std::string(panel) + "/connecting/connect");
    for (int i = 0; i < 180; ++i) w.step(1.0f / 60); // three seconds
    const int tries = w.log().count("no network service to connect to");
    // About one try a second: one at once and one after each full second gives three, or four if
    // the last falls just inside the 180 frames.
    EXPECT_GE(tries, 3);
    EXPECT_LE(tries, 4);
    EXPECT_TRUE(w.find(std::string(panel) + "/connecting")->active_self());
}
