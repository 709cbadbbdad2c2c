// Equipment slots on the game's own character template: the bare start, weapons into the hand and
// out again, worn items, what a late joiner sees, and what the network may not change.
#include "flow/g_console.h"
#include "flow/g_currentgame.h"
#include "items/p_equipment.h"
#include "items/p_items.h"
#include "platform/anim/animator.h"
#include "platform/core/world.h"
#include "platform/net/hub.h"
#include "platform/net/identity.h"
#include "platform/net/net.h"
#include "player/p_lookat.h"
#include "player/p_pointer.h"
#include "tests/support/level_fixture.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

using plat::SceneObject;
using plat::World;

namespace {

// Hears every equip call its character's identity delivers, from anyone.
class equip_spy : public plat::Component {
public:
    // Catalogue numbers in order of arrival, so a test can check the order and the count of the
    // calls together.
    std::vector<int> ids;
    void seen(int b) { ids.push_back(b); }
    static void operations(plat::Ops<equip_spy>& o) {
        // Uses the same call name as the equipment, so both components on the character receive
        // the call and listening does not disturb the equipping.
        o.remote("multiplayer_equip", &equip_spy::seen, plat::From::anyone);
    }
};
PLAT_COMPONENT(equip_spy)

// One peer with the game's data, in a room (offline) or connected (on a hub), and its characters.
struct Peer {
    fixture::Peer peer;
    World& w = peer.world();
    std::optional<World::Scope> current; // while a test keeps this world current
    explicit Peer(const char* name, plat::NetHub* hub = nullptr) : peer({name, 5, hub}) {
        World::Scope s(w);
        fixture::install_game_data(w);
        {
            World::Building b(w);
            w.create("console").add<g_console>().auto_equip = true;
            w.create("match").add<g_currentgame>();
        }
        if (hub)
            w.service<plat::Net>().connect("eu", "1.0");
        else
            peer.join();
    }
    SceneObject& character(const char* tag) {
        World::Scope s(w);
        SceneObject* c = w.service<plat::Net>().instantiate("player", {}, {});
        EXPECT_NE(c, nullptr);
        c->tag = tag;
        return *c;
    }
    void frames(int n = 1) { peer.frames(n); }
    int id_of(SceneObject& c, const std::string& name) {
        World::Scope s(w);
        return c.get<p_items>()->finditem(name)->universalid;
    }
};

// A peer alone with its character "Player", one frame on, its world current while it lives:
// `auto [p, me] = Solo();`.
struct Solo {
    Peer p{"solo"};
    SceneObject& me = p.character("Player");
    Solo() {
        p.frames(1);
        p.current.emplace(p.w);
    }
};

p_equipment& eq(SceneObject& c) {
    return *c.get<p_equipment>();
}
plat::Animator& anim(SceneObject& c) {
    // The animator sits on the "Model" child, not on the character's root.
    return *c.find_child("Model")->get<plat::Animator>();
}
SceneObject& held(SceneObject& c, const char* name) {
    // A weapon has two models of the same name: this one under the hand, and one under gun_behind
    // for when it is holstered. Only the parent tells them apart.
    return *c.get<p_pointer>()->use_parent->find_child(name);
}
SceneObject& holstered(SceneObject& c, const char* name) {
    return *c.get<p_pointer>()->gun_behind->find_child(name);
}

} // namespace

TEST(Equipment, TheFirstFrameSendsTheSevenPlaceholdersOnlyFromTheLocalCopy) {
    Peer p("solo");
    SceneObject& me = p.character("Player");
    SceneObject& other = p.character("otherplayer");
    // Both spies go on before the first frame, or they would miss the calls they are there to
    // count.
    auto& mine = me.add<equip_spy>();
    auto& theirs = other.add<equip_spy>();
    EXPECT_TRUE(eq(me).is_unarmed()); // the template's empty hand, before anything is equipped
    p.frames(1);
    // "none" has number 0 and the seven slot placeholders follow it in catalogue order, head to
    // bag. Both characters were spawned by this peer, so only the tag keeps the second one silent.
    EXPECT_EQ(mine.ids, (std::vector<int>{1, 2, 3, 4, 5, 6, 7}));
    EXPECT_TRUE(theirs.ids.empty());
    const p_equipment& e = eq(me);
    const std::vector<std::string> worn{e.headslot->name,    e.use_slot->name,  e.topslot->name,
                                        e.bottom_slot->name, e.foot_slot->name, e.armor_slot->name,
                                        e.bag_slot->name};
    EXPECT_EQ(worn, (std::vector<std::string>{"none_head", "none_hands", "none_top", "none_bottom",
                                              "none_feet", "none_armor", "none_bag"}));
    EXPECT_TRUE(e.is_unarmed());
    // A placeholder is marked equipped just like a real item.
    EXPECT_TRUE(e.use_slot->isequipped);
}

TEST(Equipment, ARifleThenAHandgunSwapModelsTriggersAndPose) {
    auto [p, me] = Solo();
    p_items& inv = *me.get<p_items>();
    const item_ptr ak = inv.finditem("AK");
    const item_ptr pistol = inv.finditem("Pistol");
    ak->weapon_prop->offset = {1, 2, 3};
    pistol->weapon_prop->offset = {-4, 0, 5};
    ASSERT_EQ(ak->GO.get(), &held(me, "AK")); // bound by name at creation
    ASSERT_EQ(ak->weapon_prop->passive_GO.get(), &holstered(me, "AK"));
    EXPECT_EQ(ak->weapon_prop->shootpoint.get(), held(me, "AK").find_child("shootpoint"));

    eq(me).equip_this(ak);
    EXPECT_EQ(eq(me).use_slot, ak); // the owner's copy changed as the call went out
    EXPECT_EQ(eq(me).useid, ak->universalid);
    EXPECT_TRUE(ak->isequipped);
    EXPECT_TRUE(anim(me).get_trigger("equip_rifle"));
    for (const char* b : {"rifle", "handgun", "smg", "melee"})
        EXPECT_EQ(anim(me).get_bool(b), std::string(b) == "rifle") << b;
    EXPECT_EQ(me.get<p_lookat>()->OFFSET, (plat::Vec3{1, 2, 3}));
    EXPECT_FALSE(held(me, "AK").active_self()); // shown by the clip's draw event, not here
    p.frames(60);
    EXPECT_TRUE(held(me, "AK").active_self());
    EXPECT_FALSE(holstered(me, "AK").active_self());

    eq(me).equip_this(pistol);
    EXPECT_FALSE(held(me, "AK").active_self());
    EXPECT_TRUE(holstered(me, "AK").active_self());
    EXPECT_FALSE(ak->isequipped);
    EXPECT_TRUE(anim(me).get_trigger("equip_pistol"));
    for (const char* b : {"rifle", "handgun", "smg", "melee"})
        EXPECT_EQ(anim(me).get_bool(b), std::string(b) == "handgun") << b;
    EXPECT_EQ(me.get<p_lookat>()->OFFSET, (plat::Vec3{-4, 0, 5}));
    EXPECT_EQ(eq(me).useid, pistol->universalid);
    p.frames(60);
    EXPECT_TRUE(held(me, "Pistol").active_self());
    EXPECT_FALSE(eq(me).is_unarmed());
}

TEST(Equipment, AnSmgSetsNoEquipTrigger) {
    auto [p, me] = Solo();
    eq(me).equip_this(me.get<p_items>()->finditem("UMP"));
    for (const char* t : {"equip_rifle", "equip_pistol", "equip_melee"})
        EXPECT_FALSE(anim(me).get_trigger(t)) << t;
    EXPECT_TRUE(anim(me).get_bool("smg"));
    EXPECT_EQ(eq(me).use_slot->name, "UMP");
    p.frames(30); // the level's hold clip for the smg draws it
    EXPECT_TRUE(held(me, "UMP").active_self());
}

TEST(Equipment, UnequippingTheHeadUnmarksItAtOnceAndKeepsTheTop) {
    auto [p, me] = Solo();
    p_items& inv = *me.get<p_items>();
    const item_ptr helmet = inv.finditem("Helmet");
    const item_ptr shirt = inv.finditem("T-Shirt");
    ASSERT_NE(helmet->GO.get(), nullptr);
    eq(me).equip_this(helmet);
    eq(me).equip_this(shirt);
    EXPECT_TRUE(helmet->GO->active_self());
    eq(me).equip_this(helmet); // worn already: stays worn
    EXPECT_TRUE(helmet->isequipped);
    EXPECT_TRUE(helmet->GO->active_self());

    eq(me).unequip(itemtype::head);
    EXPECT_FALSE(helmet->isequipped);
    EXPECT_FALSE(helmet->GO->active_self());
    EXPECT_EQ(eq(me).headslot->name, "none_head");
    EXPECT_EQ(eq(me).topslot, shirt);
    EXPECT_TRUE(shirt->isequipped);

    eq(me).equip_this(inv.finditem("AK"));
    eq(me).unequip(itemtype::weapon);
    EXPECT_TRUE(eq(me).is_unarmed());
    eq(me).unequip(itemtype::stable); // nothing to take off
    EXPECT_TRUE(eq(me).is_unarmed());
}

TEST(Equipment, MakeactiveStrictShowsOnlyTheHandItemAndChecksItsNumber) {
    auto [p, me] = Solo();
    p_items& inv = *me.get<p_items>();
    inv.addthisitem("AK");
    inv.addthisitem("AK"); // a second one is a copy of its own
    const item_ptr copy = inv.inven_weapon[1];
    eq(me).use_slot->isequipped = false;
    eq(me).use_slot = copy; // the copy in the hand
    copy->isequipped = true;
    held(me, "Pistol").set_active(true);
    me.send("makeactive_strict");
    EXPECT_EQ(eq(me).use_slot, inv.finditem("AK")); // the catalogue's record
    EXPECT_TRUE(eq(me).use_slot->isequipped);
    EXPECT_TRUE(held(me, "AK").active_self());
    EXPECT_FALSE(held(me, "Pistol").active_self());
    // The copy left the hand unmarked, so it can be removed.
    EXPECT_FALSE(copy->isequipped);
    inv.removethisitem(copy->universalid);
    ASSERT_EQ(inv.inven_weapon.size(), 1u);
    EXPECT_NE(inv.inven_weapon[0], copy);

    eq(me).useid = 9999;
    me.send("makeactive_strict");
    EXPECT_EQ(eq(me).use_slot->name, "AK");
    EXPECT_TRUE(p.w.log().contains("makeactive_strict on player(Clone): no item numbered 9999"));
}

TEST(Equipment, AWeaponBoughtForTheNextLifeIsInTheHandsAfterTheFirstFrame) {
    Peer p("solo");
    World::Scope s(p.w);
    SceneObject& me = p.character("Player");
    const int ak = p.id_of(me, "AK");
    g_currentgame::ins->item_cache = {ak};
    // Runs before the first frame, so the placeholders sent in that frame must not push the rifle
    // out of the hand. The other slots still get theirs, as the head check shows.
    me.get<p_items>()->load_cache_items(); // as the game manager does right after the spawn
    p.frames(1);
    ASSERT_EQ(me.get<p_items>()->inven_weapon.size(), 1u);
    EXPECT_EQ(eq(me).use_slot->name, "AK");
    // The hand holds the very item in the weapon list, not a second copy that could drift from it.
    EXPECT_EQ(eq(me).use_slot, me.get<p_items>()->inven_weapon[0]);
    EXPECT_EQ(eq(me).headslot->name, "none_head");
}

namespace {

// Two peers on the hub: `a` owns a character, `b` joins the room later.
struct Room {
    // Declared before the peers because their constructors attach to it; members are destroyed in
    // reverse order, so it also outlives them.
    plat::NetHub hub{9};
    Peer a{"a", &hub};
    Peer b{"b", &hub};
    SceneObject* mine = nullptr;
    Room() {
        // The order matters: connect, then join, then spawn, with frames between the stages for
        // the hub's messages to arrive. The last two frames let the new character send its
        // placeholders.
        frames(5);
        {
            World::Scope s(a.w);
            a.w.service<plat::Net>().join_or_create("Game 1");
        }
        frames(5);
        mine = &a.character("Player");
        frames(2);
    }
    void join() {
        {
            World::Scope s(b.w);
            b.w.service<plat::Net>().join_or_create("Game 1");
        }
        // Gives the join and the state of the characters already in the room time to reach b.
        frames(10);
    }
    void frames(int n) {
        for (int i = 0; i < n; ++i) {
            // The peers step in turn, so their time advances together and messages can pass both
            // ways.
            a.frames();
            b.frames();
        }
    }
    SceneObject* copy_on_b() {
        const auto copies = b.w.find_with_tag("otherplayer");
        // Null until a's character has arrived on b, so callers check it before use.
        return copies.empty() ? nullptr : copies.front();
    }
};

} // namespace

TEST(Equipment, ALateJoinerSeesTheOwnersHelmetAndRifle) {
    Room r;
    {
        World::Scope s(r.a.w);
        p_items& inv = *r.mine->get<p_items>();
        eq(*r.mine).equip_this(inv.finditem("Helmet"));
        eq(*r.mine).equip_this(inv.finditem("AK"));
    }
    // The equip calls go out while b is still outside the room, so b can learn of them only from
    // what is delivered when it joins.
    r.frames(2);
    r.join();
    SceneObject* copy = r.copy_on_b();
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(eq(*copy).headslot->name, "Helmet");
    EXPECT_EQ(eq(*copy).use_slot->name, "AK");
    // The owner never changed the top, so the joiner must see its placeholder beside the two real
    // items.
    EXPECT_EQ(eq(*copy).topslot->name, "none_top");
    EXPECT_TRUE(eq(*copy).headslot->GO->active_self());
    r.frames(60);
    EXPECT_TRUE(held(*copy, "AK").active_self()); // its own equip clip drew it on this peer too
}

TEST(Equipment, ABadNumberOrAnotherPeersCallChangesNothingForAnyone) {
    Room r;
    r.join();
    SceneObject* copy = r.copy_on_b();
    ASSERT_NE(copy, nullptr);
    // A valid number, so that ownership is the only reason left to refuse the call.
    const int ak = r.b.id_of(*copy, "AK");
    {
        World::Scope s(r.b.w); // b speaks for a's character
        // The target includes the sender, so b's own copy has to refuse it too, and the refusal is
        // expected in both logs.
        copy->get<plat::NetIdentity>()->rpc("multiplayer_equip", plat::RpcTarget::all, {ak}, true);
    }
    r.frames(3);
    {
        World::Scope s(r.a.w); // the owner sends numbers outside the catalogue
        // The owner passes the ownership check, so here the number itself must be refused. One
        // value lies below the catalogue and one above it.
        for (const int bad : {-1, 9999})
            r.mine->get<plat::NetIdentity>()->rpc("multiplayer_equip", plat::RpcTarget::all, {bad}, true);
    }
    r.frames(3);
    // Both peers' copies must still show the placeholders from the first frame: one peer accepting
    // a call that the other dropped would leave them disagreeing.
    for (SceneObject* c : {r.mine, copy}) {
        EXPECT_TRUE(eq(*c).is_unarmed()) << c->world().name();
        EXPECT_EQ(eq(*c).headslot->name, "none_head") << c->world().name();
    }
    EXPECT_TRUE(r.b.w.log().contains("only the owner of the object may send it"));
    EXPECT_TRUE(r.a.w.log().contains("only the owner of the object may send it"));
    EXPECT_TRUE(r.a.w.log().contains("no item numbered 9999; dropped"));
    EXPECT_TRUE(r.b.w.log().contains("no item numbered -1; dropped"));
}
