// The loading screen between the menu and a room, a join that fails, and a connection that drops.
#include "flow/loader.h"
#include "flow/ui_state.h"
#include "platform/core/world.h"
#include "platform/net/hub.h"
#include "platform/net/net.h"

#include <gtest/gtest.h>

#include <memory>

using plat::SceneObject;
using plat::World;

namespace {
// One peer: the screens (menu, lobby, ingame), the loading screen and the disconnect dialog, and a
// loader made before or after the screens, so that either hears of the network first.
struct Peer {
    World w;
    ui_state* ui = nullptr;
    loader* load = nullptr;

    explicit Peer(const char* name, bool loader_first = true) : w({1, name}) {
        World::Scope scope(w);
        World::Building b(w);
        auto make_loader = [&] { load = &w.create("loader").add<loader>(); };
        if (loader_first) make_loader();
        SceneObject& screens = w.create("screens");
        ui = &screens.add<ui_state>();
        for (const char* n : {"menu", "lobby", "ingame"}) w.create(n, &screens);
        if (!loader_first) make_loader();
        // Wired up while b still holds back waking, so the loader starts with its pointers set.
        load->ui = &screens;
        load->uimng = ui;
        load->loadingui = &w.create("loading");
        load->discon_ui = &w.create("disconnected");
        load->loadingui->set_active(false);
        load->discon_ui->set_active(false);
    }
    plat::Net& net() { return w.service<plat::Net>(); }
    [[nodiscard]] bool loading() const { return load->loadingui->active_self(); }
    [[nodiscard]] bool screens_shown() const { return load->ui->active_self(); }
    [[nodiscard]] bool dialog() const { return load->discon_ui->active_self(); }
    void screen(const char* name) {
        // Each call enters its own world, since a test may be driving several peers at once.
        World::Scope scope(w);
        ui->changestateto(name);
    }
    // What g_mang does on a room button: ask for the room, then put the loading screen up.
    void join(const std::string& room, plat::RoomOptions opts = {}) {
        World::Scope scope(w);
        net().join_or_create(room, opts);
        load->start_simple_load();
    }
};

struct Loading : ::testing::Test {
    // Declared before peers, so the worlds attached to it are destroyed first.
    plat::NetHub hub{3};
    // Held by pointer so that a Peer& handed to a test stays valid when the vector grows.
    std::vector<std::unique_ptr<Peer>> peers;
    Peer& peer(bool loader_first = true, bool connect = true) {
        peers.push_back(std::make_unique<Peer>(("p" + std::to_string(peers.size())).c_str(), loader_first));
        Peer& p = *peers.back();
        hub.attach(p.w);
        if (connect) {
            World::Scope scope(p.w);
            p.net().connect("eu", "1.0");
        }
        // Time for the connection to come up. It steps the earlier peers too.
        frames(3);
        return p;
    }
    void frames(int n) {
        for (int i = 0; i < n; ++i)
            for (auto& p : peers) p->w.step(1.0f / 60);
    }
};
} // namespace

TEST_F(Loading, TheLoadingScreenWaitsForTheRoomAndThePoolInEitherOrder) {
    for (const bool pool_first : {true, false}) {
        Peer& p = peer();
        p.screen("lobby");
        // The flag prints as 1 or 0, so the rounds use separate rooms, r1 and r0.
        p.join("r" + std::to_string(pool_first));
        EXPECT_TRUE(p.loading());
        EXPECT_FALSE(p.screens_shown());
        if (pool_first) {
            // With the pool ready first, the room is the last thing waited for; in the other
            // branch the two swap places.
            p.load->Pool_loaded();
            EXPECT_TRUE(p.loading()) << "the room is not joined yet";
            frames(3);
        } else {
            frames(3);
            EXPECT_TRUE(p.load->connectedtoroom);
            EXPECT_TRUE(p.loading()) << "the pool is still preparing";
            p.load->Pool_loaded();
        }
        EXPECT_FALSE(p.loading()) << "pool first " << pool_first;
        EXPECT_TRUE(p.screens_shown());
        // Leaving the room does not undo the join.
        World::Scope scope(p.w);
        p.net().leave_room();
        frames(3);
        // connectedtoroom records that a join happened, not that the peer is still in the room.
        EXPECT_TRUE(p.load->connectedtoroom);
    }
}

TEST_F(Loading, OfflineTheLoadingScreenNeverShows) {
    Peer& p = peer(true, false);
    World::Scope scope(p.w);
    p.net().set_offline(true);
    p.join("asas");
    // Checked before any frame runs, so a loading screen put up by the join itself would be
    // caught.
    EXPECT_FALSE(p.loading());
    frames(2);
    EXPECT_FALSE(p.loading());
    EXPECT_TRUE(p.screens_shown());
}

TEST_F(Loading, AFailedJoinGoesBackToTheMenuSayingWhy) {
    Peer& host = peer();
    // The host takes the only place, and stays in peers so that the room lives on through the
    // cases below.
    host.join("full", {.max_players = 1});
    frames(3);
    Peer& closer = peer();
    closer.join("closed", {.open = false});
    frames(3);
    const struct {
        const char* room;
        bool connect;
        const char* reason;
        const char* first = nullptr; // a room joined before
    } cases[] = {
        {"full", true, "the room full is full"},
        {"closed", true, "the room closed is closed"},
        {"any", false, "there is no connection to the server"},
        {"other", true, "already in a room", "mine"},
    };
    for (const auto& c : cases) {
        Peer& p = peer(true, c.connect);
        // The pool is out of the way, so the failed join alone could keep the loading screen up.
        p.load->Pool_loaded();
        // Puts the peer in mine first; the request for other then fails because it has not left.
        if (c.first) {
            p.join(c.first);
            frames(3);
            ASSERT_TRUE(p.net().in_room());
        }
        // Starts away from the menu, so finding the menu afterwards shows that the failure led
        // there.
        p.screen("lobby");
        p.join(c.room);
        frames(3);
        EXPECT_FALSE(p.loading()) << c.room;
        EXPECT_TRUE(p.screens_shown()) << c.room;
        EXPECT_EQ(p.ui->state, uistate::menu) << c.room;
        EXPECT_TRUE(p.w.log().contains("announcement: " + std::string(c.reason))) << c.room;
        EXPECT_TRUE(p.w.log().contains("could not join a room")) << c.room;
    }
}

TEST_F(Loading, LosingTheConnectionInGameRaisesTheDialogWhoeverHearsFirst) {
    for (const bool loader_first : {true, false}) {
        for (const char* screen : {"ingame", "lobby"}) {
            Peer& p = peer(loader_first);
            p.load->Pool_loaded();
            p.join("game");
            frames(3);
            ASSERT_TRUE(p.net().in_room());
            p.screen(screen);
            hub.drop(p.w);
            // It tries to come back first; this room keeps no seats, so that fails at once.
            frames(30);
            const bool playing = std::string(screen) == "ingame";
            EXPECT_EQ(p.dialog(), playing) << screen << " loader first " << loader_first;
            EXPECT_EQ(p.ui->state, uistate::menu);
            EXPECT_TRUE(p.w.log().contains("got disconnected"));
        }
    }
}

TEST_F(Loading, ALostConnectionWhileJoiningDoesNotLeaveTheLoadingScreenUp) {
    Peer& p = peer();
    p.join("game");
    // No frame passes between the request and the cut, and the pool never reports, so nothing but
    // the lost connection can take the loading screen down.
    hub.drop(p.w);
    frames(3);
    EXPECT_FALSE(p.loading());
    EXPECT_TRUE(p.screens_shown());
    EXPECT_EQ(p.ui->state, uistate::menu);
}
