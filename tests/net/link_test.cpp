// Links are told apart by generation, not by address: a link made where an old one stood never
// lets the old one's messages through.
#include "platform/net/link.h"
#include "platform/net/message.h"
#include "tests/net/peers.h"

#include <gtest/gtest.h>

#include <deque>

using namespace plat;

namespace {
// Every link lives in the same storage, so a new one always takes the old one's address.
class same_place_link : public NetLink {
public:
    explicit same_place_link(std::deque<std::vector<uint8_t>> in) : in_(std::move(in)) {}
    static void* operator new(size_t size) {
        EXPECT_LE(size, sizeof(storage));
        return storage;
    }
    static void operator delete(void*) {}

    void send(std::span<const uint8_t>, bool) override {}
    void update() override {}
    bool receive(std::vector<uint8_t>& out) override {
        if (in_.empty()) return false;
        out = std::move(in_.front());
        in_.pop_front();
        return true;
    }
    [[nodiscard]] bool open() const override { return true; }
    [[nodiscard]] int rtt_ms() const override { return 0; }

private:
    alignas(std::max_align_t) static inline unsigned char storage[256];
    std::deque<std::vector<uint8_t>> in_;
};

// At the first welcome it hangs up and dials again.
class redialer : public Component, public NetListener {
public:
    int welcomes = 0;
    void on_connected_to_master() override {
        if (++welcomes > 1) return;
        Net& net = world().service<Net>();
        net.disconnect();
        net.connect("eu", "1.0");
    }
};
PLAT_COMPONENT(redialer)
} // namespace

TEST(Links, ANewLinkAtTheOldAddressHearsNothingTheOldOneGot) {
    World w;
    World::Scope scope(w);
    int made = 0;
    const void* first = nullptr;
    const void* second = nullptr;
    w.service<Net>().set_link_factory([&](World&, const std::string&) -> std::unique_ptr<NetLink> {
        std::deque<std::vector<uint8_t>> in;
        // The first link got two welcomes in one frame; the second has heard nothing yet.
        if (made++ == 0) in = {encode(msg::Welcome{}), encode(msg::Welcome{})};
        auto link = std::make_unique<same_place_link>(std::move(in));
        (made == 1 ? first : second) = link.get();
        return link;
    });
    auto& r = w.create("dialer").add<redialer>();
    w.service<Net>().connect("eu", "1.0");
    w.step(1.0f / 60);
    ASSERT_EQ(made, 2);
    ASSERT_EQ(first, second);
    EXPECT_EQ(r.welcomes, 1);
    EXPECT_EQ(w.service<Net>().state(), NetState::connecting);
}
