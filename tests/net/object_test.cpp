// Network creation and destruction, buffered calls, and what a peer that joins later sees.
#include "platform/net/message.h"
#include "tests/net/peers.h"

#include <gtest/gtest.h>

using namespace plat;

namespace {
struct Objects : TwoPeers {
    World& c = p.add("c"); // joins later
    void SetUp() override {
        p.join(a);
        p.join(b);
    }
    static NetIdentity& id_of(SceneObject* o) { return *o->get<NetIdentity>(); }
};
} // namespace

TEST_F(Objects, ACreatedObjectAndItsBufferedCallsReachALateJoinerAndGoWithIt) {
    SceneObject* hero = Peers::net(b).instantiate("hero", Vec3(3, 0, 4), Quat::euler(0, 90, 0));
    ASSERT_NE(hero, nullptr);
    NetIdentity& mine = id_of(hero);
    EXPECT_EQ(mine.id, 2 * kIdsPerActor + 1);
    EXPECT_TRUE(mine.is_mine());
    mine.rpc("note", RpcTarget::all, {std::string("equip 5")}, true);
    mine.rpc("note", RpcTarget::others, {std::string("not kept")});
    Peers::manager(a).rpc("note", RpcTarget::others, {std::string("items")}, true);
    p.step(2);

    p.join(c);
    ASSERT_EQ(heroes(c).size(), 1u);
    SceneObject* copy = heroes(c)[0];
    EXPECT_EQ(id_of(copy).id, mine.id);
    EXPECT_EQ(id_of(copy).owner(), 2);
    EXPECT_FALSE(id_of(copy).is_mine());
    EXPECT_EQ(copy->position(), Vec3(3, 0, 4));
    EXPECT_EQ(copy->get<net_probe>()->only("note"), (std::vector<std::string>{"note:equip 5@2"}));
    EXPECT_EQ(Peers::probe(c).only("note"), (std::vector<std::string>{"note:items@1"}));

    Peers::net(b).destroy(hero);
    p.step(2);
    for (World* w : {&a, &b, &c}) EXPECT_TRUE(heroes(*w).empty()) << w->name();

    // Another late joiner gets neither the object nor its calls; the level object's call stays.
    World& d = p.add("d");
    p.join(d);
    EXPECT_TRUE(heroes(d).empty());
    EXPECT_FALSE(d.log().contains("unknown identity"));
    EXPECT_EQ(Peers::probe(d).only("note"), (std::vector<std::string>{"note:items@1"}));
}

TEST_F(Objects, OnlyTheOwnerOrTheHostDestroysAnObject) {
    p.join(c);
    SceneObject* hero_c = Peers::net(c).instantiate("hero", {}, {});
    p.step(2);
    ASSERT_EQ(heroes(b).size(), 1u);

    Peers::net(b).destroy(heroes(b)[0]); // neither owner nor host
    EXPECT_TRUE(b.log().contains("actor 2 may not destroy hero(Clone) of actor 3: refused"));
    // Forged on the wire, it is refused by the room and would be by every peer.
    p.hub.inject_from(b, encode(msg::Destroy{0, id_of(hero_c).id}));
    EXPECT_TRUE(p.hub.log().contains("may not destroy id 300001 of actor 3"));
    p.step(2);
    for (World* w : {&a, &b, &c}) EXPECT_EQ(heroes(*w).size(), 1u) << w->name();

    Peers::net(a).destroy(heroes(a)[0]); // the host may
    p.step(2);
    for (World* w : {&a, &b, &c}) EXPECT_TRUE(heroes(*w).empty()) << w->name();

    // Level objects are not destroyed through the network.
    Peers::net(a).destroy(a.find("manager"));
    EXPECT_TRUE(a.log().contains("manager is a level object"));
    EXPECT_FALSE(a.find("manager")->is_destroyed());
}

TEST_F(Objects, APeerThatLeavesTakesItsObjectsAndBufferedCallsWithIt) {
    SceneObject* hero = Peers::net(b).instantiate("hero", {}, {});
    id_of(hero).rpc("note", RpcTarget::all, {std::string("mine")}, true);
    Peers::manager(b).rpc("note", RpcTarget::others, {std::string("from b")}, true);
    Peers::net(a).instantiate("hero", {}, {});
    p.step(2);
    ASSERT_EQ(heroes(a).size(), 2u);

    Peers::net(b).disconnect();
    p.step(2);
    ASSERT_EQ(heroes(a).size(), 1u);
    EXPECT_EQ(id_of(heroes(a)[0]).owner(), 1);
    EXPECT_TRUE(heroes(b).empty()); // leaving a room removes every network-created object here

    p.join(c);
    EXPECT_EQ(heroes(c).size(), 1u);
    EXPECT_TRUE(Peers::probe(c).only("note").empty());
}

TEST_F(Objects, RoomObjectsOutliveTheirCreatorAndPassToTheHost) {
    p.join(c);
    // The host's room object with a call kept for it, the host's own character, and a guest's
    // room object (a dropped item, say).
    SceneObject* zombie = Peers::net(a).instantiate("hero", Vec3(5, 0, 5), {}, NetScope::room);
    id_of(zombie).rpc("note", RpcTarget::all, {std::string("kept")}, true);
    Peers::net(a).instantiate("hero", {}, {});
    SceneObject* dropped = Peers::net(c).instantiate("hero", Vec3(9, 0, 9), {}, NetScope::room);
    const int zombie_id = id_of(zombie).id, dropped_id = id_of(dropped).id;
    p.step(2);
    ASSERT_EQ(heroes(b).size(), 3u);

    Peers::net(a).disconnect(); // the host goes: b takes over
    p.step(2);
    for (World* w : {&b, &c}) {
        ASSERT_EQ(heroes(*w).size(), 2u) << w->name();
        NetIdentity* z = Peers::net(*w).find(zombie_id);
        ASSERT_NE(z, nullptr) << w->name();
        EXPECT_EQ(z->owner(), 2) << w->name();
        EXPECT_EQ(z->object().position(), Vec3(5, 0, 5));
        EXPECT_EQ(Peers::net(*w).find(dropped_id)->owner(), 3) << w->name(); // its creator is still here
    }
    EXPECT_TRUE(Peers::net(b).find(zombie_id)->is_mine());

    // The new owner's stream is taken; the old creator's range says nothing about it any more.
    net_counter* on_c = Peers::net(c).find(zombie_id)->get<net_counter>();
    p.step(12);
    ASSERT_FALSE(on_c->from.empty());
    EXPECT_EQ(on_c->from.back(), 2);
    EXPECT_FALSE(p.hub.log().contains("streamed id"));

    // The guest leaves: its room object passes to the host, on the server too.
    Peers::net(c).disconnect();
    p.step(2);
    ASSERT_NE(Peers::net(b).find(dropped_id), nullptr);
    EXPECT_EQ(Peers::net(b).find(dropped_id)->owner(), 2);

    // A later joiner gets both, owned by b, with the call kept for the zombie.
    World& d = p.add("d");
    p.join(d);
    ASSERT_EQ(heroes(d).size(), 2u);
    EXPECT_EQ(Peers::net(d).find(zombie_id)->owner(), 2);
    EXPECT_EQ(Peers::net(d).find(dropped_id)->owner(), 2);
    EXPECT_EQ(Peers::net(d).find(zombie_id)->get<net_probe>()->only("note"),
              (std::vector<std::string>{"note:kept@1"}));
    EXPECT_FALSE(d.log().contains("dropped"));
    net_counter* on_d = Peers::net(d).find(dropped_id)->get<net_counter>();
    p.step(12);
    ASSERT_FALSE(on_d->from.empty());
    EXPECT_EQ(on_d->from.back(), 2);

    // Only the owner streams it: a stream from another peer is refused by the room.
    msg::Streams forged{0, {{zombie_id, 1000, {1, 0.0f, 0.0f, 0.0f, 1.0f}}}};
    p.hub.inject_from(d, encode(forged));
    EXPECT_TRUE(p.hub.log().contains("streamed id " + std::to_string(zombie_id) + ", which it does not own"));
}

TEST_F(Objects, CreationsThatBreakTheRulesAreRefused) {
    p.join(c);
    struct Case {
        const char* what;
        msg::Create m;
        const char* logged; // on the server
    } cases[] = {
        {"an id of another actor", msg::Create{0, 1 * kIdsPerActor + 5, "hero", {}, {}},
         "which is not its own"},
        {"a level id", msg::Create{0, 12, "hero", {}, {}}, "which is not its own"},
        {"no template", msg::Create{0, 3 * kIdsPerActor + 50, "", {}, {}}, "without a template"},
    };
    for (const Case& k : cases) {
        p.hub.inject_from(c, encode(k.m));
        EXPECT_TRUE(p.hub.log().contains(k.logged)) << k.what;
    }
    // A template that only the creator has: the others log it and go on.
    {
        World::Building building(c);
        SceneObject& t = c.create_template_object("secret");
        t.add<NetIdentity>();
        c.add_template("secret", t);
    }
    Peers::net(c).instantiate("secret", {}, {});
    Peers::net(c).instantiate("nowhere", {}, {});
    p.step(2);
    EXPECT_TRUE(a.log().contains("no template secret: object 300001 not created"));
    EXPECT_TRUE(c.log().contains("no template nowhere"));
    EXPECT_TRUE(heroes(a).empty());
}

TEST_F(Objects, IdsOfAnActorAreReusedAsLateAsPossible) {
    Net& nb = Peers::net(b);
    SceneObject* first = nb.instantiate("hero", {}, {});
    const int first_id = id_of(first).id;
    nb.destroy(first);
    SceneObject* second = nb.instantiate("hero", {}, {});
    EXPECT_EQ(id_of(second).id, first_id + 1);
    p.step(2);
    ASSERT_EQ(heroes(a).size(), 1u);
    EXPECT_EQ(id_of(heroes(a)[0]).id, first_id + 1);
}

TEST(ObjectIds, NetworkIdsStayInTheActorsRangeAfterTheyWrap) {
    World w;
    build_level(w);
    Net& net = w.service<Net>();
    net.set_offline(true);
    net.join_or_create("solo");
    const int actor = net.actor();
    auto in_range = [&](int id) { return creator_of(id) == actor && id % kIdsPerActor != 0; };
    // The first stays, so the round that comes back to it must pass it by.
    SceneObject* kept = net.instantiate("hero", {}, {});
    ASSERT_NE(kept, nullptr);
    const int kept_id = kept->get<NetIdentity>()->id;
    int outside = 0, last = kept_id;
    // 99998 creations take the rest of the range; the one after them comes round.
    for (int i = 1; i <= kIdsPerActor - 1; ++i) {
        SceneObject* o = net.instantiate("hero", {}, {});
        ASSERT_NE(o, nullptr) << "creation " << i;
        last = o->get<NetIdentity>()->id;
        if (!in_range(last) || last == kept_id) ++outside;
        net.destroy(o);
        if (i % 1000 == 0) w.step(1.0f / 60); // let the destroyed ones go
    }
    EXPECT_EQ(outside, 0);
    EXPECT_EQ(last, kept_id + 1);
    EXPECT_EQ(net.find(kept_id), kept->get<NetIdentity>());
}
