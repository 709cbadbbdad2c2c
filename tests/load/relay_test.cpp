// The fault relay between games and a server on loopback: each game gets a way of its own to the
// server, and what passes suffers the faults asked for, each way on its own.
#include "apps/relay/fault_relay.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace {

// A UDP socket on loopback that sends numbered datagrams and reads what comes back.
struct Socket {
    int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK, 0);
    Socket() {
        sockaddr_in a = at(0);
        ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    }
    ~Socket() { ::close(fd); }
    static sockaddr_in at(int port) {
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(static_cast<uint16_t>(port));
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        return a;
    }
    int port() const {
        sockaddr_in a{};
        socklen_t n = sizeof a;
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &n);
        return ntohs(a.sin_port);
    }
    void send(int to, int number) const {
        const sockaddr_in a = at(to);
        ::sendto(fd, &number, sizeof number, 0, reinterpret_cast<const sockaddr*>(&a), sizeof a);
    }
    // Numbers received, with the port each came from.
    std::vector<std::pair<int, int>> got;
    void read() {
        int n = 0;
        sockaddr_in from{};
        socklen_t len = sizeof from;
        while (::recvfrom(fd, &n, sizeof n, 0, reinterpret_cast<sockaddr*>(&from), &len) == sizeof n)
            got.emplace_back(n, ntohs(from.sin_port));
    }
};

struct Relayed : ::testing::Test {
    Socket server, game_a, game_b;
    std::unique_ptr<relay::FaultRelay> relay;
    void start(relay::Faults up, relay::Faults down = {}) {
        relay::Settings s;
        s.server_port = server.port();
        s.up = up;
        s.down = down;
        s.seed = 5;
        relay = std::make_unique<relay::FaultRelay>(s);
        ASSERT_TRUE(relay->start());
    }
    // Polls the relay for a while, reading on every socket.
    void pump(int ms = 150) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        while (std::chrono::steady_clock::now() < end) {
            relay->poll(1);
            for (Socket* s : {&server, &game_a, &game_b}) s->read();
        }
    }
    static std::vector<int> numbers(const std::vector<std::pair<int, int>>& got) {
        std::vector<int> out;
        for (const auto& g : got) out.push_back(g.first);
        return out;
    }
};

TEST_F(Relayed, WithoutFaultsEachGameHasAWayOfItsOwnBothWaysInOrder) {
    start({});
    for (int i = 0; i < 5; ++i) game_a.send(relay->port(), i), game_b.send(relay->port(), 100 + i);
    pump();
    ASSERT_EQ(server.got.size(), 10u);
    std::set<int> sources;
    std::vector<int> from_a;
    for (const auto& [n, port] : server.got) {
        sources.insert(port);
        if (n < 100) from_a.push_back(n);
    }
    EXPECT_EQ(sources.size(), 2u); // the server sees two peers
    EXPECT_EQ(from_a, (std::vector<int>{0, 1, 2, 3, 4}));
    // Answers go back to the game whose way they came by.
    const int way_of_a = [&] {
        for (const auto& [n, port] : server.got)
            if (n < 100) return port;
        return 0;
    }();
    server.send(way_of_a, 7);
    pump();
    EXPECT_EQ(numbers(game_a.got), (std::vector<int>{7}));
    EXPECT_TRUE(game_b.got.empty());
    EXPECT_EQ(relay->counts().games, 2u);
}

TEST_F(Relayed, LossDuplicationAndReorderingAreSeededAndOneWayOnly) {
    struct Case {
        const char* what;
        relay::Faults up;
        size_t at_least, at_most;
        bool reordered;
    };
    const Case cases[] = {
        {"loss", {.loss = 0.5f}, 20, 80, false},
        {"duplication", {.duplicate = 1}, 200, 200, false},
        {"reordering", {.reorder = 0.3f, .reorder_ms = 40}, 100, 100, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        server.got.clear(), game_a.got.clear();
        start(c.up);
        for (int i = 0; i < 100; ++i) game_a.send(relay->port(), i);
        pump(200);
        EXPECT_GE(server.got.size(), c.at_least);
        EXPECT_LE(server.got.size(), c.at_most);
        const std::vector<int> n = numbers(server.got);
        EXPECT_EQ(!std::is_sorted(n.begin(), n.end()), c.reordered);
        // The other way is untouched.
        for (int i = 0; i < 20; ++i) server.send(server.got.front().second, i);
        pump(50);
        EXPECT_EQ(game_a.got.size(), 20u);
    }
}

TEST_F(Relayed, APartitionCutsOneWayOfOneGameForItsLength) {
    start({});
    game_a.send(relay->port(), 1), game_b.send(relay->port(), 2);
    pump(50);
    ASSERT_EQ(server.got.size(), 2u);
    const int way_of_a = server.got[0].first == 1 ? server.got[0].second : server.got[1].second;
    relay->partition(relay::Way::up, 300, game_a.port());
    server.got.clear();
    game_a.send(relay->port(), 3), game_b.send(relay->port(), 4);
    server.send(way_of_a, 9); // down still flows to the game cut off upward
    pump(50);
    EXPECT_EQ(numbers(server.got), (std::vector<int>{4}));
    EXPECT_EQ(numbers(game_a.got), (std::vector<int>{9}));
    pump(300);
    game_a.send(relay->port(), 5);
    pump(50);
    EXPECT_EQ(numbers(server.got), (std::vector<int>{4, 5}));
    EXPECT_EQ(relay->counts().cut, 1u);
}

TEST(RelaySettings, OnlyALoopbackServerIsRelayedTo) {
    relay::Settings s;
    s.server_port = 40440;
    s.server_host = "192.0.2.1";
    relay::FaultRelay r(s);
    std::string error;
    EXPECT_FALSE(r.start(&error));
    EXPECT_NE(error.find("loopback"), std::string::npos);
}

} // namespace
