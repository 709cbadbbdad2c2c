// The hub's worse-than-real network: unreliable messages reordered and duplicated. Calls still
// arrive once and in order; a stream held back is passed by what was sent after it, and the
// receiver still reads each stream once, never an older one after a newer.
#include "tests/net/peers.h"

#include <gtest/gtest.h>

#include <algorithm>

using namespace plat;

namespace {
// Streams the frame it was written in and a count of its writes; hears "note"; keeps both in the
// order they arrived.
class order_probe : public Component, public NetStreamed {
public:
    int frame = 0, written = 0;
    std::vector<std::pair<char, int>> seen; // 's' stream or 'c' call, with its frame
    std::vector<int> counts;                // of the streams read
    void on_stream(NetStream& s) override {
        if (s.writing()) {
            s.write(frame);
            s.write(++written);
            return;
        }
        int n = 0, c = 0;
        if (s.read(n) && s.read(c)) seen.emplace_back('s', n), counts.push_back(c);
    }
    void note(std::string n) { seen.emplace_back('c', std::stoi(n)); }
    static void operations(Ops<order_probe>& o) { o.remote("note", &order_probe::note, From::anyone); }
};
PLAT_COMPONENT(order_probe)

struct Disorder : TwoPeers {
    void SetUp() override {
        for (World* w : {&a, &b}) {
            SceneObject& t = w->create_template_object("orderly");
            t.add<NetIdentity>();
            t.add<order_probe>();
            w->add_template("orderly", t);
            p.join(*w);
            Peers::net(*w).set_stream_rate(100); // a stream every frame
        }
    }
    // a's object sends a call and a stream every frame; what b's copy saw.
    std::vector<int> counts; // b's
    std::vector<std::pair<char, int>> play(int frames) {
        SceneObject* mine = Peers::net(a).instantiate("orderly", {}, {});
        for (int f = 1; f <= frames; ++f) {
            mine->get<order_probe>()->frame = f;
            mine->get<NetIdentity>()->rpc("note", RpcTarget::others, {std::to_string(f)});
            p.step(1, 0.01f);
        }
        p.step(20, 0.01f);
        for (SceneObject* o : b.roots())
            if (o->name == "orderly(Clone)") {
                counts = o->get<order_probe>()->counts;
                return o->get<order_probe>()->seen;
            }
        return {};
    }
    static std::vector<int> of(const std::vector<std::pair<char, int>>& seen, char kind) {
        std::vector<int> out;
        for (const auto& [k, n] : seen)
            if (k == kind) out.push_back(n);
        return out;
    }
    // Some call arrived before a stream written in an earlier frame.
    static bool passed(const std::vector<std::pair<char, int>>& seen) {
        int last_call = 0;
        for (const auto& [k, n] : seen) {
            if (k == 'c') last_call = n;
            if (k == 's' && n < last_call) return true;
        }
        return false;
    }
};
} // namespace

TEST_F(Disorder, WithoutFaultsCallsAndStreamsArriveAsSent) {
    const auto seen = play(30);
    EXPECT_FALSE(passed(seen));
    EXPECT_EQ(of(seen, 'c').size(), 30u);
}

TEST_F(Disorder, AHeldBackStreamIsPassedButCallsKeepTheirOrderAndStreamsTheirs) {
    p.hub.set_reorder(a, 0.5f);
    p.hub.set_reorder(b, 0.5f);
    p.hub.set_duplicate(a, 0.5f);
    p.hub.set_duplicate(b, 0.5f);
    const auto seen = play(40);
    EXPECT_TRUE(passed(seen));
    std::vector<int> calls(40);
    for (int i = 0; i < 40; ++i) calls[static_cast<size_t>(i)] = i + 1;
    EXPECT_EQ(of(seen, 'c'), calls); // once each, in order
    EXPECT_GT(counts.size(), 10u);
    EXPECT_TRUE(std::adjacent_find(counts.begin(), counts.end(), std::greater_equal<>()) == counts.end())
        << "a stream read twice, or an older one after a newer";
}
