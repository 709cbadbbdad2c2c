// holdout-server as a program: it says where it listens, logs what happens, and stops cleanly on
// SIGINT or SIGTERM, telling every game why.
#include "tests/net/peers.h"

#include "platform/net/enet_link.h"
#include "tests/net/server_program.h"

#include <gtest/gtest.h>

using namespace plat;

TEST(ServerProgram, ServesUntilASignalThenTellsEveryGameItStops) {
    for (int signal : {SIGINT, SIGTERM}) {
        test_server::Program server({"--port", "0", "--regions", "eu"});
        ASSERT_TRUE(server.until("serving on 127.0.0.1:")) << server.text;
        const size_t at = server.text.find("serving on 127.0.0.1:") + 21;
        const std::string address = "127.0.0.1:" + std::to_string(std::stoi(server.text.substr(at)));

        World w;
        build_level(w);
        w.service<Net>().set_link_factory(enet_links({}, address));
        Net& n = w.service<Net>();
        n.connect("eu", "1.0");
        auto frame = [&] { w.step(1.0f / 60); };
        ASSERT_TRUE(server.until("connected from 127.0.0.1:", frame)) << server.text;
        for (int i = 0; i < 5000 && !n.connected(); ++i) {
            frame();
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        n.join_or_create("r");
        ASSERT_TRUE(server.until("room eu/1.0/r made by peer 1", frame)) << server.text;

        kill(server.pid, signal);
        for (int i = 0; i < 5000 && n.state() != NetState::disconnected; ++i) {
            frame();
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        EXPECT_TRUE(w.log().contains("closed the connection: the server is stopping")) << signal;
        EXPECT_EQ(server.wait(), 0) << signal;
        EXPECT_NE(server.text.find("server: stopped"), std::string::npos) << server.text;
    }
}

TEST(ServerProgram, RefusesArgumentsItCannotUse) {
    for (const char* bad : {"--port=1", "--max-peers", "--messages"}) {
        std::vector<std::string> args{bad};
        if (std::string(bad) == "--messages") args.push_back("lots");
        test_server::Program server(args);
        EXPECT_EQ(server.wait(), 2) << bad;
        EXPECT_NE(server.text.find("usage: holdout-server"), std::string::npos) << server.text;
    }
}
