// Who may reach an operation over the network: local ones never, remote ones from whoever their
// declaration names; calls to disabled components are refused too. A refusal runs nothing on
// any peer, the sender included, and each peer that refused it says so once.
#include "platform/net/message.h"
#include "tests/net/peers.h"

#include <gtest/gtest.h>

using namespace plat;

namespace {

// Writes down which operation ran: "local", "host", "owner" or "anyone".
class net_guard : public Component {
public:
    std::vector<std::string> ran;
    void local() { ran.push_back("local"); }
    void host() { ran.push_back("host"); }
    void owner() { ran.push_back("owner"); }
    void anyone() { ran.push_back("anyone"); }
    static void operations(Ops<net_guard>& o) {
        o("local", &net_guard::local);
        o.remote("host", &net_guard::host, From::host);
        o.remote("owner", &net_guard::owner, From::owner);
        o.remote("anyone", &net_guard::anyone, From::anyone);
    }
};
PLAT_COMPONENT(net_guard)

struct Guards : ThreePeers {
    SceneObject* hero = nullptr; // b's, on b
    void SetUp() override {
        for (World* w : {&a, &b, &c}) {
            w->find("manager")->add<net_guard>();
            w->find_template("hero")->add<net_guard>();
        }
        join_all();
        hero = Peers::net(b).instantiate("hero", Vec3(), Quat());
        ASSERT_NE(hero, nullptr);
        p.step(2);
    }
    // The guard on the manager, or on b's hero, in a world.
    net_guard& guard(World& w, bool on_hero) {
        if (!on_hero) return *w.find("manager")->get<net_guard>();
        NetIdentity* n = Peers::net(w).find(hero->get<NetIdentity>()->id);
        return *n->object().get<net_guard>();
    }
    NetIdentity& identity(World& w, bool on_hero) { return *guard(w, on_hero).get<NetIdentity>(); }
};

struct Case {
    const char* what;
    int sender; // 0 a, 1 b, 2 c
    bool on_hero;
    const char* op;
    const char* refusal; // null when it runs everywhere
};

} // namespace

TEST_F(Guards, OnlyDeclaredCallsFromTheNamedSendersRunAnywhere) {
    const Case cases[] = {
        {"a local operation", 1, false, "local", "it is not a remote operation"},
        {"a host's operation from another peer", 1, false, "host", "only the host may send it"},
        {"an owner's operation from a stranger", 2, true, "owner",
         "only the owner of the object may send it"},
        {"the host's operation from the host", 0, false, "host", nullptr},
        {"an owner's operation from its owner", 1, true, "owner", nullptr},
        {"a level object's owner is the host", 0, false, "owner", nullptr},
        {"anyone's operation from a stranger", 2, true, "anyone", nullptr},
    };
    World* worlds[] = {&a, &b, &c};
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        for (World* w : worlds) {
            guard(*w, k.on_hero).ran.clear();
            w->log().clear();
        }
        identity(*worlds[k.sender], k.on_hero).rpc(k.op, RpcTarget::all);
        p.step(2);
        for (World* w : worlds) {
            SCOPED_TRACE(w->name());
            if (k.refusal) {
                EXPECT_TRUE(guard(*w, k.on_hero).ran.empty());
                EXPECT_EQ(w->log().count("call " + std::string(k.op) + " from actor " +
                                         std::to_string(k.sender + 1)),
                          1);
                EXPECT_EQ(w->log().count(std::string("refused: ") + k.refusal), 1);
            } else {
                EXPECT_EQ(guard(*w, k.on_hero).ran, std::vector<std::string>{k.op});
                EXPECT_EQ(w->log().count("refused"), 0);
            }
        }
    }
}

TEST_F(Guards, ADisabledComponentTakesNoCallsButTheOthersStillDo) {
    guard(c, false).set_enabled(false);
    Peers::manager(b).rpc("anyone", RpcTarget::all);
    p.step(2);
    EXPECT_EQ(guard(a, false).ran, std::vector<std::string>{"anyone"});
    EXPECT_EQ(guard(b, false).ran, std::vector<std::string>{"anyone"});
    EXPECT_TRUE(guard(c, false).ran.empty());
    EXPECT_TRUE(c.log().contains("call anyone from actor 2 on manager refused: the component is disabled"));
    // The local path is not the network's: a disabled component still takes a screen button.
    c.find("manager")->send("local");
    EXPECT_EQ(guard(c, false).ran, std::vector<std::string>{"local"});
}

TEST_F(Guards, AKeptCallIsJudgedByTheHostItWasSentUnder) {
    identity(a, false).rpc("host", RpcTarget::others, {}, true);
    identity(a, false).rpc("owner", RpcTarget::others, {}, true); // a level object's owner is the host
    identity(b, false).rpc("host", RpcTarget::others, {}, true);  // refused everywhere, yet kept
    // A peer cannot pass its call off as a replayed one.
    p.hub.inject_from(c, encode(msg::KeptCall{3, msg::Call{3, 1, "host", RpcTarget::others, false, {}}}));
    p.step(2);
    EXPECT_TRUE(p.hub.log().contains("sent a kept_call message"));
    EXPECT_EQ(guard(c, false).ran, (std::vector<std::string>{"host", "owner"}));

    // The host leaves: b is the host now, and the level passes to it with what a said about it.
    Peers::net(a).disconnect();
    p.step(2);
    World& d = p.add("d");
    d.find("manager")->add<net_guard>();
    p.join(d);
    p.step();
    EXPECT_EQ(guard(d, false).ran, (std::vector<std::string>{"host", "owner"}));
    EXPECT_EQ(d.log().count("call host from actor 2 on manager refused: only the host may send it"), 1);
    EXPECT_EQ(d.log().count("refused"), 1);
}
