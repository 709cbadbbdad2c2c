// The world item spawner: the weighted draw, when a point shows its item, and the host's record
// shared with every peer, late joiners included.
#include "tests/world/yard.h"

#include "platform/json/json.h"
#include "platform/net/room_server.h"
#include "world/interactable_display.h"
#include "world/item_interactable.h"
#include "world/pickup_ui_button.h"

#include <gtest/gtest.h>

#include <map>

using namespace world_test;
using plat::Vec3;
using plat::World;

namespace {
// Builds a bare item with just the fields the draw depends on, plus a name to count it by.
item_ptr kind(const std::string& name, int rarity, bool spawnable) {
    auto i = std::make_shared<item>();
    i->name = name;
    i->type = itemtype::stable;
    i->rarity = rarity;
    i->spawnable = spawnable;
    return i;
}

// The name of the item shown at point `i` of a peer, or "" when none is.
std::string shown(const Peer& p, int i) {
    // Three cases give "": nothing was put at the point, the object was destroyed while the handle
    // remains, or it carries no interactable. The name comes from the item record the pickup
    // holds, not from its display name.
    plat::SceneObject* go = p.point(i).spawned_GO.get();
    auto* ii = go && !go->is_destroyed() ? go->get<item_interactable>() : nullptr;
    return ii ? ii->r->name : "";
}

void take_row(Peer& p, int row) {
    // With several peers alive, the scope decides whose dialog `ins` means; without it the take
    // could land in another peer's world. `row` is a position among the four displays and is not
    // range-checked.
    World::Scope scope(p.world());
    interactable_display::ins->displays[static_cast<size_t>(row)]->get<pickup_ui_button>()->take();
}
} // namespace

TEST(Spawner, ItemsAreDrawnInProportionToTheirRarity) {
    World w;
    World::Scope scope(w);
    plat::SceneObject& t = w.create_template_object("PlayerV");
    p_items& cat = t.add<p_items>();
    // Two items can be drawn, with weights 3 and 1. The other two are barred for different
    // reasons: a rarity of 0, and a spawnable flag that is off despite a rarity of 5.
    cat.ammo = {kind("common", 3, true), kind("rare", 1, true), kind("never found", 0, true),
                kind("bought only", 5, false)};
    // The template has to be registered before load(), which builds the spawner's list from the
    // catalogue on "PlayerV".
    w.add_template("PlayerV", t);
    item_spawner& s = w.create("spawner").add<item_spawner>();
    s.load();
    // All four are loaded; the barred ones are kept out at the draw, not at loading.
    ASSERT_EQ(s.spawning_items.size(), 4u);
    std::map<std::string, int> drawn;
    for (int i = 0; i < 4000; ++i) ++drawn[s.request_goal()->name];
    // The map gains a key only when a name is drawn, so a size of 2 means neither barred item came
    // up. This check stands before the lookups below, since operator[] would add a missing name.
    EXPECT_EQ(drawn.size(), 2u);
    // Of 4000 draws about 3000 should be common and 1000 rare, a ratio of 3. Chance moves that
    // ratio by roughly 0.11, so the margin of 0.3 leaves room for ordinary scatter.
    EXPECT_NEAR(static_cast<double>(drawn["common"]) / drawn["rare"], 3.0, 0.3);
}

TEST(Spawner, APointShowsItsItemToTheLocalPlayerOnlyWhileTheMatchRuns) {
    struct Case {
        game_state match;
        const char* tag;
        bool shows;
    } cases[] = {
        {game_state::ongoing, "Player", true},       {game_state::waiting, "Player", false},
        {game_state::starting, "Player", false},     {game_state::ended, "Player", false},
        {game_state::ongoing, "otherplayer", false},
    };
    for (const Case& c : cases) {
        Options o;
        o.points = {{0, 0.3f, 10}};
        o.match = c.match;
        Peer p({"solo", 1}, o);
        p.play_alone();
        World::Scope scope(p.world());
        p.spawn({0, 0, 0});
        p.me->tag = c.tag;
        p.frames(3);
        EXPECT_EQ(p.point(0).hasspawned, c.shows) << static_cast<int>(c.match) << " " << c.tag;
        if (!c.shows) continue;
        // Away and back: the same item again, and the copy is this peer's own.
        const std::string first = shown(p, 0);
        EXPECT_FALSE(first.empty());
        EXPECT_EQ(p.point(0).spawned_GO->get<plat::NetIdentity>(), nullptr);
        p.walk_to({0, 0, 60});
        p.frames(3);
        EXPECT_FALSE(p.point(0).hasspawned);
        EXPECT_EQ(shown(p, 0), "");
        p.walk_to({0, 0, 0});
        p.frames(3);
        EXPECT_EQ(shown(p, 0), first);
    }
}

TEST(Spawner, TheLevelsRecordPutsTheSameItemAtAPointOnEveryPeer) {
    Options o;
    o.points = {{0, 0.3f, 2}};
    o.record = {pistol};
    Room room(o, {"host", "guest"});
    auto [host, guest] = room.first<2>();
    for (Peer* p : {&host, &guest}) p->spawn({0, 0, 0});
    room.frames(4);
    EXPECT_EQ(shown(host, 0), pistol);
    EXPECT_EQ(shown(guest, 0), pistol);
}

TEST(Spawner, AnUnassignedPointDrawsOnTheFirstVisitAndAPickupReachesEveryPeerAndLaterJoiners) {
    Options o;
    o.points = {{0, 0.3f, 1.5f}, {40, 0.3f, 40}};
    Room room(o, {"host", "guest"});
    auto [host, guest] = room.first<2>();
    guest.spawn({0, 0, 0});
    room.frames(6);
    // The guest drew the item of point 0 and told the host, which keeps it in its record.
    const std::string drawn = shown(guest, 0);
    ASSERT_FALSE(drawn.empty());
    EXPECT_EQ(host.spawner().wrap.points_and_itemid[0], guest.uid(drawn));
    EXPECT_EQ(host.point(0).goal->name, drawn);

    // The guest takes it: gone on both peers, and the host sends its record to the others.
    take_row(guest, 0);
    room.frames(4);
    for (Peer* p : {&host, &guest}) {
        EXPECT_TRUE(p->point(0).removed_point) << p->world().name();
        EXPECT_TRUE(p->spawner().wrap.spawned[0]) << p->world().name();
        EXPECT_EQ(shown(*p, 0), "") << p->world().name();
    }
    // A peer joining now replays the record: the point is empty there too, whoever comes near.
    Peer& late = room.join("late", o);
    room.frames(4);
    EXPECT_TRUE(late.point(0).removed_point);
    EXPECT_EQ(late.point(0).goal->name, drawn); // the record carries what the guest drew
    EXPECT_EQ(plat::json::write(late.spawner().wrap), host.spawner().all_data);
    late.spawn({0, 0, 0});
    room.frames(4);
    EXPECT_EQ(shown(late, 0), "");
    EXPECT_FALSE(late.point(1).removed_point);
}

TEST(Spawner, CallsOutsideTheListsOrFromTheWrongPeerAreLoggedAndDropped) {
    Options o;
    o.points = {{0, 0.3f, 2}, {0, 0.3f, 4}};
    o.money = {{5, 0.3f, 5}};
    struct Case {
        const char* op;
        plat::Args args;
        plat::RpcTarget target;
        bool from_host;
        const char* logged;
    } cases[] = {
        {"assign_item_to", {99, 1}, plat::RpcTarget::host, false, "no item point 99"},
        {"assign_item_to", {-1, 1}, plat::RpcTarget::host, false, "no item point -1"},
        {"assign_item_to", {0, 999}, plat::RpcTarget::host, false, "no catalogue item 999"},
        {"assign_item_to", {0, -3}, plat::RpcTarget::host, false, "no catalogue item -3"},
        {"assign_item_to", {std::string("0"), 1}, plat::RpcTarget::host, false, "assign_item_to"},
        {"take_point", {5, 3}, plat::RpcTarget::host, false, "no item point 5"},
        {"take_point", {0, 999}, plat::RpcTarget::host, false, "no catalogue item 999"},
        {"point_removed", {2, 2, 3}, plat::RpcTarget::all, true, "no item point 2"},
        {"point_removed", {-7, 2, 3}, plat::RpcTarget::all, true, "no item point -7"},
        {"point_removed", {0, 2, 999}, plat::RpcTarget::all, true, "no catalogue item 999"},
        {"point_removed", {0, 2, 3}, plat::RpcTarget::all, false, "only the host may send it"},
        {"take_money", {1}, plat::RpcTarget::host, false, "no money 1"},
        {"took_this", {1, 2}, plat::RpcTarget::all, true, "no money 1"},
        {"took_this", {0, 2}, plat::RpcTarget::all, false, "only the host may send it"},
        {"update_itempoints",
         {std::string(R"({"points_and_itemid":[3,3],"spawned":[true,true]})")},
         plat::RpcTarget::others,
         false,
         "only the host may send it"},
        {"update_itempoints",
         {std::string("{\"points_and_itemid\":[3,")},
         plat::RpcTarget::others,
         true,
         "does not read"},
        {"update_itempoints",
         {std::string(R"({"points_and_itemid":[999],"spawned":[]})")},
         plat::RpcTarget::others,
         true,
         "no catalogue item 999 for point 0"},
    };
    for (const Case& c : cases) {
        Room room(o, {"host", "guest"});
        auto [host, guest] = room.first<2>();
        Peer& sender = c.from_host ? host : guest;
        Peer& receiver = c.from_host ? guest : host;
        const std::string before = plat::json::write(receiver.spawner().wrap);
        const item_ptr goal = receiver.point(0).goal;
        {
            World::Scope scope(sender.world());
            sender.world().find("game_manager")->get<plat::NetIdentity>()->rpc(c.op, c.target, c.args);
        }
        room.frames(3);
        EXPECT_TRUE(receiver.world().log().contains(c.logged)) << c.op << ": " << c.logged;
        EXPECT_EQ(plat::json::write(receiver.spawner().wrap), before) << c.op << ": " << c.logged;
        EXPECT_EQ(receiver.point(0).goal, goal) << c.op << ": " << c.logged;
        EXPECT_FALSE(receiver.point(0).removed_point) << c.op << ": " << c.logged;
        EXPECT_TRUE(receiver.world().find("Money 0")->active_self()) << c.op << ": " << c.logged;
    }
    // An assignment that reaches a peer that is not (or no longer) the host changes nothing.
    Room room;
    room.join("host", o);
    Peer& guest = room.join("guest", o);
    World::Scope scope(guest.world());
    guest.spawner().assign_item_to(0, 1);
    EXPECT_TRUE(guest.world().log().contains("not the host"));
    EXPECT_EQ(guest.spawner().wrap.points_and_itemid[0], 0);
}

TEST(Spawner, OfTwoPlayersTakingOneItemAtOnceTheHostsRecordGivesItToOne) {
    // Who presses in the same frame: the host and a guest, or two guests.
    for (const std::vector<int>& takers : {std::vector<int>{0, 1}, std::vector<int>{1, 2}}) {
        Options o;
        o.points = {{0, 0.3f, 1.5f}};
        o.record = {"Cap"};
        Room room;
        plat::RoomServer::Limits limits = room.hub.server().limits();
        // Each character starts bare with seven buffered equip calls; past those and one record
        // for later joiners, a second record would be logged.
        limits.buffered_calls = 3 * 7 + 1;
        room.hub.server().set_limits(limits);
        for (const char* name : {"host", "guest", "other"}) room.join(name, o);
        room.frames(2);
        for (auto& p : room.peers) p->spawn({0, 0, 0});
        room.frames(4);
        for (int t : takers) ASSERT_EQ(shown(*room.peers[static_cast<size_t>(t)], 0), "Cap");
        for (int t : takers) take_row(*room.peers[static_cast<size_t>(t)], 0);
        room.frames(6);
        int got = 0;
        for (auto& p : room.peers) {
            got += static_cast<int>(p->inv().inven_wearable.size());
            EXPECT_TRUE(p->point(0).removed_point) << p->world().name();
            EXPECT_EQ(shown(*p, 0), "") << p->world().name() << ": the row goes away";
            EXPECT_EQ(plat::json::write(p->spawner().wrap), plat::json::write(room.peers[0]->spawner().wrap));
        }
        EXPECT_EQ(got, 1) << takers[0] << " and " << takers[1];
        EXPECT_TRUE(room.peers[0]->world().log().contains("is empty already"));
        EXPECT_FALSE(room.hub.server().log().contains("buffered calls at most"));
        Peer& late = room.join("late", o);
        room.frames(4);
        EXPECT_TRUE(late.point(0).removed_point);
    }
}

TEST(Spawner, APointWhoseItemHasNoTemplateShowsNothing) {
    Options o;
    o.points = {{0, 0.3f, 3}};
    Peer p({"solo", 1}, o);
    p.play_alone();
    World::Scope scope(p.world());
    auto crowbar = std::make_shared<item>();
    crowbar->name = "Crowbar";
    p.point(0).goal = crowbar;
    p.spawn({0, 0, 0});
    p.frames(3);
    EXPECT_FALSE(p.point(0).hasspawned);
    EXPECT_TRUE(p.world().log().contains("no template items/Crowbar"));
}
