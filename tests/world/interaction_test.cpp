// Interaction: money collected on contact, the loot dialog's rows, sight through walls, a full
// inventory, and doors or the helicopter aimed at and used with E.
#include "tests/world/yard.h"

#include "flow/ui_state.h"
#include "items/p_equipment.h"
#include "platform/anim/animator.h"
#include "platform/audio/audio.h"
#include "platform/input/input.h"
#include "platform/physics/collider.h"
#include "platform/ui/widgets.h"
#include "world/interactable_display.h"
#include "world/item_interactable.h"
#include "world/p_coll_interact.h"
#include "world/p_interaction.h"
#include "world/pickup_ui_button.h"

#include <gtest/gtest.h>

using namespace world_test;
using plat::SceneObject;
using plat::Vec3;
using plat::World;

namespace {
// The names the loot dialog's rows show, for the rows that are shown.
std::vector<std::string> rows(const Peer& p) {
    std::vector<std::string> out;
    for (const auto& row : p.world().find("loot")->get<interactable_display>()->displays)
        if (row->active_self()) out.push_back(row->get<pickup_ui_button>()->name->text);
    return out;
}
pickup_ui_button& row(const Peer& p, int i) {
    return *p.world()
                .find("loot")
                ->get<interactable_display>()
                ->displays[static_cast<size_t>(i)]
                ->get<pickup_ui_button>();
}
bool carries(const Peer& p, const std::string& name) {
    for (const item_list* l : {&p.inv().inven_weapon, &p.inv().inven_stable, &p.inv().inven_wearable})
        for (const item_ptr& i : *l)
            if (i->name == name) return true;
    return false;
}
// One item point, whose record holds a pistol.
Options a_pistol_at(Vec3 at) {
    Options o;
    o.points = {at};
    o.record = {pistol};
    return o;
}
Peer solo(const Options& o) {
    Peer p({"solo", 1}, o);
    p.play_alone();
    return p;
}
} // namespace

// The item point lies about 1.53 units from the character and the level money about 1.45, both
// inside the item volume's radius of 2.5, so contact happens without walking.
TEST(Interaction, MoneyIsCollectedOnContactWhenAutoCollectIsOnAndListedOtherwise) {
    for (bool on : {true, false}) {
        Options o;
        o.points = {{0, 0.3f, 1.5f}};
        o.record = {money};
        o.money = {{1, 0.3f, -1}};
        o.auto_collect = on;
        Peer p = solo(o);
        World::Scope scope(p.world());
        // The balance is taken before the character exists, so the difference counts just what
        // this run collects.
        const int coins = g_mang::instance()->coins;
        p.spawn({0, 0, 0});
        p.frames(4);
        // Each collection credits the manager's 10 and the HUD's reward of 100; level money is
        // collected either way.
        const int per = 110;
        // With the switch on, the point's money and the level's money give 2 * 110 = 220; with it
        // off, the level's object alone gives 110.
        EXPECT_EQ(g_mang::instance()->coins - coins, on ? 2 * per : per) << on;
        EXPECT_FALSE(p.world().find("Money 0")->active_self()) << on;
        // A collected point is marked removed; a listed one stays available until its row is
        // taken.
        EXPECT_EQ(p.point(0).removed_point, on) << on;
        EXPECT_EQ(rows(p), on ? std::vector<std::string>{} : std::vector<std::string>{money}) << on;
    }
}

TEST(Interaction, TheLootDialogShowsFourRowsAndATakenRowMakesRoomForTheNext) {
    Options o;
    const char* names[] = {"Pistol", "Knife", "Cap", "Shirt", "Jeans", "Boots"};
    // The points run from x = -1.5 to 1.5 in steps of 0.6. The outermost is about 1.94 units away,
    // so all six are within the 2.5 reach at once.
    for (int i = 0; i < 6; ++i) {
        o.points.push_back({-1.5f + 0.6f * i, 0.3f, 1.2f});
        o.record.emplace_back(names[i]);
    }
    Peer p = solo(o);
    World::Scope scope(p.world());
    p.spawn({0, 0, 0});
    p.frames(4);
    // The volume tracks six items although the dialog has four rows; the surplus is what refills
    // the list after a take.
    ASSERT_EQ(p.me->get<p_interaction>()->point->inrange.size(), 6u);
    EXPECT_EQ(rows(p), (std::vector<std::string>{"Pistol", "Knife", "Cap", "Shirt"}));
    // The sprite name was put on the catalogue item by the fixture, so this checks that the icon
    // travels from the catalogue through the pickup to the row.
    EXPECT_EQ(row(p, 0).icon->sprite.name, "Pistol_vector");

    row(p, 0).take();
    p.frames(2);
    EXPECT_TRUE(carries(p, "Pistol"));
    // With bare hands and auto_equip on, the weapon goes to the hand.
    ASSERT_TRUE(p.me->get<p_equipment>()->use_slot);
    EXPECT_EQ(p.me->get<p_equipment>()->use_slot->name, "Pistol");
    EXPECT_TRUE(p.point(0).removed_point);
    // The remaining items keep their order and move up one place, and the fifth item, Jeans, gets
    // the freed last row.
    EXPECT_EQ(rows(p), (std::vector<std::string>{"Knife", "Cap", "Shirt", "Jeans"}));
    EXPECT_TRUE(p.world().find("screens")->get<plat::AudioSource>()->is_playing());

    // A full inventory takes nothing and says so; the row stays.
    p.inv().cap = 0;
    row(p, 0).take();
    p.frames(1);
    EXPECT_TRUE(p.world().log().contains("announcement: No More Space"));
    EXPECT_FALSE(carries(p, "Knife"));
    EXPECT_EQ(rows(p).front(), "Knife");
}

TEST(Interaction, TheLootDialogIsPartOfPlayAndNotOfTheOtherScreens) {
    Peer p = solo(a_pistol_at({0, 0.3f, 1.2f}));
    World::Scope scope(p.world());
    p.spawn({0, 0, 0});
    p.frames(4);
    const SceneObject* dialog = p.world().find("loot/dialog");
    ASSERT_NE(dialog, nullptr);
    EXPECT_TRUE(dialog->active_in_hierarchy());
    for (const char* other : {"shop", "Spectate", "menu"}) {
        g_mang::instance()->ui->changestateto(other);
        p.frames(1);
        EXPECT_FALSE(dialog->active_in_hierarchy()) << other;
        EXPECT_EQ(rows(p), std::vector<std::string>{pistol}) << other; // the list itself stays
        g_mang::instance()->ui->changestateto("ingame");
        p.frames(1);
        EXPECT_TRUE(dialog->active_in_hierarchy()) << other;
    }
}

TEST(Interaction, AnItemBehindAWallIsListedOnlyWhenReachedAgainInSight) {
    Peer p = solo(a_pistol_at({0, 0.3f, 2}));
    World::Scope scope(p.world());
    SceneObject* wall = nullptr;
    {
        World::Building b(p.world());
        wall = &p.world().create("wall");
        wall->set_position({0, 1, 1});
        wall->add<plat::BoxCollider>().size = {3, 2, 0.2f};
    }
    p.spawn({0, 0, 0});
    p.frames(4);
    EXPECT_EQ(rows(p), std::vector<std::string>{});
    EXPECT_TRUE(p.world().log().contains("is hidden behind wall"));
    p.world().destroy(wall);
    p.frames(4);
    EXPECT_EQ(rows(p), std::vector<std::string>{}); // still in reach, never entered in sight
    p.walk_to({0, 0, -3});                          // out of reach, the item still shown
    p.frames(3);
    p.walk_to({0, 0, 0});
    p.frames(3);
    EXPECT_EQ(rows(p), std::vector<std::string>{pistol});
}

TEST(Interaction, ADoorInReachOpensWithEAndTheHelicopterIsTheWayOut) {
    struct Case {
        interactabletype type;
        float distance;
        bool prompt;
    } cases[] = {
        {interactabletype::door, 5.3f, true},
        {interactabletype::door, 5.5f, false},
        {interactabletype::chopper, 3.0f, true},
    };
    for (const Case& c : cases) {
        Options o;
        Peer p = solo(o);
        World::Scope scope(p.world());
        plat::Animator* anim = nullptr;
        {
            World::Building b(p.world());
            SceneObject& door = p.world().create("door");
            // The panel is 0.1 deep and centred 0.05 behind the door's origin, so its front face
            // is at z = 10 + distance. With the camera at z = 10, the distance in the table is
            // exactly the gap along the view. The two door cases place the limit between 5.3 and
            // 5.5.
            door.set_position({0, 0, 10 + c.distance});
            anim = &door.add<plat::Animator>();
            anim->add_parameter("open", plat::AnimParamType::Trigger);
            plat::AnimLayer& l = anim->add_layer("base");
            // The layer rests in "shut" until the "open" trigger fires, so reaching "swing" proves
            // that the door was used. The animator is on the parent while the interactable is on
            // the child panel.
            l.add_state("shut").add_transition("swing").when("open");
            l.add_state("swing");
            SceneObject& panel = p.world().create("panel", &door);
            panel.local_position = {0, 1, 0.05f};
            panel.add<plat::BoxCollider>().size = {1.2f, 2.2f, 0.1f};
            auto& ii = panel.add<item_interactable>();
            ii.type = c.type;
            ii.name = c.type == interactabletype::door ? "Door" : "Helicopter";
            ii.interactingtext = c.type == interactabletype::door ? "Open" : "Escape in the";
            // The fixture's screens have no reward_exit child, so the one the helicopter leads to
            // is added here, inactive at first.
            p.world().create("reward_exit", p.world().find("screens")).set_active(false);
        }
        p.spawn({0, 0, 7});
        SceneObject* cam = p.world().find("camera");
        // This has to follow spawn(), which places the camera behind the character through
        // walk_to(). At height 1 the view meets the panel, which spans y -0.1 to 2.1, at its
        // middle.
        cam->set_position({0, 1, 10});
        cam->look_at({0, 1, 20});
        p.frames(2);
        const p_interaction& pi = *p.me->get<p_interaction>();
        EXPECT_EQ(pi.caninteract, c.prompt) << c.distance;
        EXPECT_EQ(p.world().find("screens/ingame/interact")->active_self(), c.prompt) << c.distance;
        if (c.prompt) {
            // The prompt is the interacting text and the name joined by a space: "Open" and "Door"
            // give "Open Door".
            EXPECT_EQ(
                p.world().find("screens/ingame/interact/text")->get<plat::Text>()->text,
                std::string(c.type == interactabletype::door ? "Open Door" : "Escape in the Helicopter"));
        }
        // The key is pressed in the out-of-reach case too, which shows that E does nothing without
        // a prompt. It is held over two frames so that the character's update sees it.
        p.world().service<plat::Input>().touch().press_key('e');
        p.frames(2);
        p.world().service<plat::Input>().touch().release_key('e');
        if (c.type == interactabletype::door) {
            // Comparing both sides with c.prompt covers both outcomes: at 5.3 the door swings and
            // the character's audio source plays, at 5.5 it stays shut and silent.
            EXPECT_EQ(anim->current_state() == "swing", c.prompt) << c.distance;
            EXPECT_EQ(p.me->get<plat::AudioSource>()->is_playing(), c.prompt) << c.distance;
        } else {
            EXPECT_EQ(g_mang::instance()->ui->state, uistate::reward_exit);
        }
    }
}

TEST(Interaction, LevelMoneyOnePlayerTakesIsGoneForEveryPeer) {
    Options o;
    o.money = {{0, 0.3f, 1}, {20, 0.3f, 20}};
    Room room(o, {"host", "guest"});
    auto [host, guest] = room.first<2>();
    const int coins = guest.world().find("game_manager")->get<g_mang>()->coins;
    guest.spawn({0, 0, 0});
    room.frames(4);
    EXPECT_GT(guest.world().find("game_manager")->get<g_mang>()->coins, coins);
    EXPECT_EQ(host.world().find("game_manager")->get<g_mang>()->coins, 0);
    for (Peer* p : {&host, &guest}) {
        EXPECT_FALSE(p->world().find("Money 0")->active_self()) << p->world().name();
        EXPECT_TRUE(p->world().find("Money 1")->active_self()) << p->world().name();
    }
}

TEST(Interaction, ADroppedItemIsTakenOnceAndLeavesTheWorld) {
    Options o;
    // There are no item points, so the dropped pistol is the one pickup in this world and must be
    // what row 0 shows.
    Peer p = solo(o);
    World::Scope scope(p.world());
    p.spawn({0, 0, 0});
    p.frames(2);
    p.inv().addthisitem(pistol); // into the hand
    p.inv().addthisitem(pistol); // a spare to drop
    p.inv().dropitem(p.uid(pistol));
    // Two were added and one dropped, which leaves the one in the hand; the list counts a held
    // weapon as well.
    ASSERT_EQ(p.inv().inven_weapon.size(), 1u);
    p.frames(3);
    ASSERT_EQ(rows(p), std::vector<std::string>{pistol});
    row(p, 0).take();
    row(p, 0).take(); // a second press in the same frame finds it taken
    p.frames(2);
    // One left plus one taken back makes 2; a second press that counted would make 3.
    EXPECT_EQ(p.inv().inven_weapon.size(), 2u);
    // The object itself must be gone, not just its row, or it could be listed and taken again.
    EXPECT_EQ(p.world().find("Pistol(Clone)"), nullptr);
    EXPECT_EQ(rows(p), std::vector<std::string>{});
}
