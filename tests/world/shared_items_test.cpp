// Every peer agrees on every item: a point's item, a dropped one and level money are taken once,
// by the one player the host gives them to, and lie in one place on every peer, later joiners too.
#include "tests/world/yard.h"

#include "flow/g_console.h"
#include "platform/json/json.h"
#include "platform/net/hub.h"
#include "platform/physics/rigidbody.h"
#include "platform/ui/widgets.h"
#include "world/dropped_item.h"
#include "world/interactable_display.h"
#include "world/item_interactable.h"
#include "world/money_mng.h"
#include "world/pickup_ui_button.h"

#include <gtest/gtest.h>

#include <algorithm>

using namespace world_test;
using plat::SceneObject;
using plat::Vec3;
using plat::World;

namespace {
std::string shown(const Peer& p, int i) {
    SceneObject* go = p.point(i).spawned_GO.get();
    auto* ii = go && !go->is_destroyed() ? go->get<item_interactable>() : nullptr;
    return ii ? ii->r->name : "";
}
std::vector<std::string> rows(const Peer& p) {
    std::vector<std::string> out;
    for (const auto& row : p.world().find("loot")->get<interactable_display>()->displays)
        if (row->active_self()) out.push_back(row->get<pickup_ui_button>()->name->text);
    return out;
}
void take_row(Peer& p, int row) {
    World::Scope scope(p.world());
    interactable_display::ins->displays[static_cast<size_t>(row)]->get<pickup_ui_button>()->take();
}
// The dropped pickups lying on a peer.
std::vector<dropped_item*> drops(const Peer& p) {
    std::vector<dropped_item*> out;
    for (dropped_item* d : p.world().find_all<dropped_item>())
        if (!d->object().is_destroyed() && d->networked()) out.push_back(d);
    return out;
}
int carried(const Peer& p, const std::string& name) {
    int n = 0;
    for (const item_list* l : {&p.inv().inven_weapon, &p.inv().inven_stable, &p.inv().inven_wearable})
        for (const item_ptr& i : *l) n += i->name == name;
    return n;
}
int coins(const Peer& p) {
    return p.world().find("game_manager")->get<g_mang>()->coins;
}
// A guest drops `name` where it stands.
void drop(Peer& p, const std::string& name) {
    World::Scope scope(p.world());
    p.world().find("console")->get<g_console>()->auto_equip = false; // not into the hands
    p.inv().addthisitem(name);
    p.inv().dropitem(p.uid(name));
}
// The host and two guests; the first guest ("dropper") drops a Cap six units from the second, and
// two seconds on it lies still.
void drop_a_cap(Room& room, const char* second) {
    for (const char* name : {"host", "dropper", second}) room.join(name, Options{});
    room.frames(2);
    room[1].spawn({0, 0, 0});
    room[2].spawn({6, 0, 0});
    room.frames(2);
    drop(room[1], "Cap");
    room.frames(120);
}
} // namespace

TEST(SharedItems, MoneyTouchedOnTwoPeersAtOncePaysOneAndIsGoneForLaterJoiners) {
    Options o;
    o.money = {{0, 0.3f, 1}};
    // Slow links: the second touch comes before the host's answer to the first arrives.
    Room room(o, {"host", "guest", "other"}, 50);
    std::vector<int> before;
    for (auto& p : room.peers) before.push_back(coins(*p));
    // The two guests reach it in the same frame.
    room.peers[1]->spawn({0, 0, 0});
    room.peers[2]->spawn({0, 0, 0});
    room.frames(20);
    int paid = 0;
    for (size_t i = 0; i < room.peers.size(); ++i) {
        paid += coins(*room.peers[i]) > before[i];
        EXPECT_FALSE(room.peers[i]->world().find("Money 0")->active_self()) << i;
    }
    EXPECT_EQ(paid, 1);
    EXPECT_TRUE(room.peers[0]->world().log().contains("money 0 is taken already"));

    Peer& late = room.join("late", o);
    room.frames(20);
    EXPECT_FALSE(late.world().find("Money 0")->active_self());
    const int now = coins(late);
    late.spawn({0, 0, 0});
    room.frames(20);
    EXPECT_EQ(coins(late), now) << "taken before it joined, it pays nothing";
}

TEST(SharedItems, AnItemOneGuestDroppedAndAnotherTookIsGoneEverywhere) {
    Room room;
    drop_a_cap(room, "taker");
    Peer& dropper = room[1];
    Peer& taker = room[2];
    for (auto& p : room.peers) ASSERT_EQ(drops(*p).size(), 1u) << p->world().name();
    // The taker walks up to where it lies, takes it, and the dropper cannot take it back.
    taker.walk_to(drops(taker)[0]->object().position() + Vec3{0, 0, -1});
    dropper.walk_to({0, 0, 40});
    room.frames(4);
    ASSERT_EQ(rows(taker), std::vector<std::string>{"Cap"});
    take_row(taker, 0);
    dropper.walk_to(drops(dropper).empty() ? Vec3{} : drops(dropper)[0]->object().position());
    room.frames(1);
    if (!rows(dropper).empty()) take_row(dropper, 0);
    room.frames(6);
    for (auto& p : room.peers) EXPECT_TRUE(drops(*p).empty()) << p->world().name();
    EXPECT_EQ(carried(taker, "Cap"), 1);
    EXPECT_EQ(carried(dropper, "Cap"), 0);
}

TEST(SharedItems, ADroppedItemComesToRestInOnePlaceOnEveryPeer) {
    Options o;
    Room room(o, {"host", "dropper"});
    Peer& dropper = *room.peers[1];
    dropper.spawn({0, 0, 0});
    room.frames(2);
    drop(dropper, "Pistol");
    room.frames(180);
    Peer& late = room.join("late", o);
    room.frames(4);
    const Vec3 at = drops(dropper).at(0)->object().position();
    EXPECT_GT(at.z, 0.5f) << "thrown ahead";
    EXPECT_LT(at.y, 1.0f) << "and fallen";
    for (Peer* p : {room.peers[0].get(), &late}) {
        ASSERT_EQ(drops(*p).size(), 1u) << p->world().name();
        const SceneObject& copy = drops(*p)[0]->object();
        EXPECT_LT((copy.position() - at).length(), 1e-4f) << p->world().name();
        EXPECT_EQ(copy.rotation(), drops(dropper)[0]->object().rotation()) << p->world().name();
    }
}

TEST(SharedItems, AGuestsDrawForAPointWithAnItemIsRefusedAndItShowsTheHostsItem) {
    Options o;
    o.points = {{0, 0.3f, 1.5f}};
    Room room(o, {"host", "first", "second"}, 50);
    Peer& first = *room.peers[1];
    Peer& second = *room.peers[2];
    // Each guest draws the one item its list holds, and both arrive in the same frame.
    first.spawner().spawning_items = {first.spawner().finditem("Cap")};
    second.spawner().spawning_items = {second.spawner().finditem("Boots")};
    first.spawn({0, 0, 0});
    second.spawn({0, 0, 0});
    room.frames(20);
    for (auto& p : room.peers) {
        EXPECT_EQ(p->point(0).goal->name, "Cap") << p->world().name();
        EXPECT_EQ(p->spawner().wrap.points_and_itemid[0], p->uid("Cap")) << p->world().name();
    }
    EXPECT_EQ(shown(second, 0), "Cap") << "its own draw is replaced by the host's";
    EXPECT_TRUE(room.peers[0]->world().log().contains("point 0 keeps its item; Boots"));
    take_row(second, 0);
    room.frames(20);
    EXPECT_EQ(carried(second, "Cap"), 1);
    EXPECT_EQ(carried(second, "Boots"), 0);
}

TEST(SharedItems, AGuestStandingAtItsPointWhenTheMatchStartsSeesItsItem) {
    Options o;
    o.points = {{0, 0.3f, 1.5f}};
    o.record = {pistol};
    o.match = game_state::starting;
    Room room;
    room.join("host", o);
    Peer& guest = room.join("guest", o);
    room.frames(2);
    guest.spawn({0, 0, 0});
    room.frames(4);
    EXPECT_EQ(shown(guest, 0), "");
    // The match's state turns ongoing on the guest after its player arrived.
    guest.world().find("match")->get<g_currentgame>()->current_state = game_state::ongoing;
    room.frames(3);
    EXPECT_EQ(shown(guest, 0), pistol);
    EXPECT_EQ(rows(guest), std::vector<std::string>{pistol});
}

TEST(SharedItems, AfterTheHostIsCutOffTheTwoLeftAgreeOnWhatLies) {
    Options o;
    o.points = {{0, 0.3f, 1.5f}, {10, 0.3f, 1.5f}};
    o.record = {"Cap", "Boots"};
    Room room(o, {"host", "a", "b"});
    Peer& a = *room.peers[1];
    Peer& b = *room.peers[2];
    a.spawn({20, 0, 0});
    b.spawn({0, 0, 0});
    room.frames(4);
    drop(a, "Pistol");
    drop(a, "Jeans");
    take_row(b, 0); // the Cap of point 0
    room.frames(120);
    // b takes a's Pistol; the host drops out at once.
    b.walk_to(drops(b).at(0)->object().position() + Vec3{0, 0, -1});
    room.frames(3);
    for (size_t r = 0; r < rows(b).size(); ++r)
        if (rows(b)[r] == pistol) take_row(b, static_cast<int>(r));
    room.frames(3);
    room.hub.drop(room.peers[0]->world());
    room.frames(30);
    const auto lying = [](const Peer& p) {
        std::vector<std::string> out;
        for (const dropped_item* d : drops(p)) out.push_back(d->get<item_interactable>()->name);
        std::sort(out.begin(), out.end());
        return out;
    };
    EXPECT_EQ(lying(a), lying(b));
    EXPECT_EQ(lying(a), std::vector<std::string>{"Jeans"});
    EXPECT_EQ(plat::json::write(a.spawner().wrap), plat::json::write(b.spawner().wrap));
    EXPECT_EQ(carried(b, pistol) + carried(b, "Cap"), 2);
}

// Draws and takes on their way to a host that drops out before it answers: the next host's
// record names one item for each point, and each take goes through, the next host's own too.
TEST(SharedItems, DrawsAndTakesTheHostNeverAnsweredAreSettledByTheNextHost) {
    Options o;
    o.points = {{0, 0.3f, 1.5f}, {80, 0.3f, 1.5f}}; // farther apart than a player is aware
    o.record = {"", "Boots"};
    struct Case {
        const char* what;
        bool next_draws, next_takes;
        const char* stands; // what point 0 holds in the end
    };
    for (const Case& c :
         {Case{"both draw", true, false, "Cap"}, Case{"the next host takes its draw", true, true, "Cap"},
          Case{"only the other draws", false, false, "Jeans"}}) {
        SCOPED_TRACE(c.what);
        Room room;
        for (const char* name : {"host", "next", "other"}) room.join(name, o);
        for (auto& p : room.peers) room.hub.set_delay(p->world(), 50);
        room.frames(2);
        Peer& next = *room.peers[1];
        Peer& other = *room.peers[2];
        next.spawner().spawning_items = {next.spawner().finditem("Cap")};
        other.spawner().spawning_items = {other.spawner().finditem("Jeans")};
        next.spawn({0, 0, -60});
        other.spawn({80, 0, 0});
        room.frames(20);
        take_row(other, 0); // the Boots of point 1, asked of the host ...
        if (c.next_draws) next.walk_to({0, 0, 0.5f});
        other.walk_to({0, 0, 0.5f});
        room.frames(4); // ... as each guest's draw for point 0 is on its way to it
        ASSERT_EQ(shown(next, 0), c.next_draws ? "Cap" : "");
        ASSERT_EQ(shown(other, 0), "Jeans");
        // Each drew from the one item its list held; the host may give out either.
        next.spawner().spawning_items.push_back(next.spawner().finditem("Jeans"));
        if (c.next_takes) take_row(next, 0);
        room.frames(2);
        room.hub.drop(room.peers[0]->world()); // before it hears of any
        room.frames(40);
        ASSERT_TRUE(next.net().is_host());
        for (Peer* p : {&next, &other}) {
            if (p == &other || c.next_draws) {
                EXPECT_EQ(shown(*p, 0), c.next_takes ? "" : c.stands) << p->world().name();
            }
            EXPECT_EQ(p->spawner().wrap.points_and_itemid[0], p->uid(c.stands)) << p->world().name();
            EXPECT_EQ(p->spawner().wrap.spawned[0], c.next_takes) << p->world().name();
        }
        EXPECT_EQ(plat::json::write(next.spawner().wrap), plat::json::write(other.spawner().wrap));
        EXPECT_EQ(carried(other, "Boots"), 1);
        EXPECT_EQ(carried(next, "Cap"), c.next_takes ? 1 : 0);
        EXPECT_EQ(carried(other, "Cap") + carried(other, "Jeans") + carried(next, "Jeans"), 0);
    }
}

TEST(SharedItems, OnlyTheHostGivesADropAwayAndOnlyItsOwnerSaysWhereItLies) {
    Room room;
    drop_a_cap(room, "other");
    Peer& dropper = room[1];
    Peer& other = room[2];
    const Vec3 at = drops(dropper).at(0)->object().position();
    {
        World::Scope scope(other.world());
        auto* id = drops(other).at(0)->get<plat::NetIdentity>();
        id->rpc("taken_by", plat::RpcTarget::all, {other.net().actor()});
        id->rpc("landed", plat::RpcTarget::others, {Vec3{50, 0, 50}, Vec3{}, 1.0f});
    }
    room.frames(6);
    for (Peer* p : {room.peers[0].get(), &dropper}) {
        ASSERT_EQ(drops(*p).size(), 1u) << p->world().name();
        EXPECT_LT((drops(*p)[0]->object().position() - at).length(), 1e-4f) << p->world().name();
        EXPECT_TRUE(p->world().log().contains("only the host may send it")) << p->world().name();
        EXPECT_TRUE(p->world().log().contains("only the owner of the object may send it"))
            << p->world().name();
    }
    EXPECT_EQ(carried(other, "Cap"), 0);
}
