// The in-game HUD as a player sees it: the crosshair, the panels, tags over other players, markers,
// and the feedback other parts trigger.
#include "flow/g_console.h"
#include "flow/g_currentgame.h"
#include "flow/g_mang.h"
#include "flow/layers.h"
#include "flow/p_nets_sync.h"
#include "hud/ui_ingame.h"
#include "items/p_equipment.h"
#include "items/p_items.h"
#include "platform/anim/animator.h"
#include "platform/core/world.h"
#include "platform/physics/collider.h"
#include "platform/render/camera.h"
#include "platform/ui/layout.h"
#include "platform/ui/widgets.h"
#include "player/crosshair_controller.h"
#include "player/p_cam_mng.h"
#include "player/p_mover.h"

#include <gtest/gtest.h>

using plat::SceneObject;
using plat::Vec3;
using plat::World;

namespace {
constexpr int enemy_layer = layers::enemy_hitboxes;

// A camera at the origin looking along +z, the HUD with four tags and four markers, and (unless
// asked not to) the local character at the origin holding a weapon of the given kind.
struct Hud {
    // Declared before scope, which is bound to it and so must be destroyed first.
    World w;
    World::Scope scope{w};
    g_console* console = nullptr;
    g_mang* gm = nullptr;
    g_players_mng* players = nullptr;
    ui_ingame* hud = nullptr;
    plat::Camera* cam = nullptr;
    SceneObject* me = nullptr;
    p_mover* mover = nullptr;
    p_items* inv = nullptr;
    p_equipment* eq = nullptr;
    plat::Animator* coins_anim = nullptr;

    // Passing false stops before the local character is made: gm->player stays empty and me,
    // mover, inv and eq stay null, so such a test must not call hold.
    explicit Hud(bool with_character = true) {
        SceneObject& popup = w.create_template_object("popup");
        w.add_template("ui/popup", popup);

        World::Building b(w);
        console = &w.create("console").add<g_console>();
        // These switches start on, so a test only has to turn off the one it is about.
        console->show_crosshair = true;
        console->show_pointers = true;
        console->show_player_names = true;
        SceneObject& mng = w.create("game");
        gm = &mng.add<g_mang>();
        players = &mng.add<g_players_mng>();
        SceneObject& rig = w.create("rig");
        cam = &w.create("camera", &rig).add<plat::Camera>();
        auto& framing = rig.add<p_cam_mng>();
        // Both values equal the camera's own, so the view stays the same whether or not the
        // character runs.
        framing.maincam = cam;
        framing.FOV = framing.running_FOV = cam->field_of_view; // the rig drives the field of view

        SceneObject& ui = w.create("ingame");
        hud = &ui.add<ui_ingame>();
        hud->crosshair = &w.create("crosshair", &ui);
        // The index fixes the direction: 0 is down, 1 up, 2 right and 3 left, as the crosshair
        // test expects.
        for (size_t i = 0; i < 4; ++i)
            hud->crosshairpoints[i] = &w.create("arm", hud->crosshair.get()).add<plat::Rect>();
        hud->ammoOBJ = &w.create("ammo", &ui);
        hud->enemy_hp = &w.create("enemy_hp", &ui);
        // A bit mask, not a layer number: layer 19 is the bit 1 << 19.
        hud->enemy = 1 << enemy_layer;
        // Also a mask: 1 is the bit of layer 0, so colliders on that layer hide name tags.
        hud->name_blocking_layers = 1;
        // Tags are placed at a point two units above the player's position.
        hud->name_offset = {0, 2, 0};
        SceneObject& tags = w.create("tags", &ui);
        SceneObject& marks = w.create("markers", &ui);
        // Tags and markers start active, so a hidden one was hidden by the HUD.
        for (int i = 0; i < 4; ++i) {
            hud->name_texts.emplace_back(&w.create("tag", &tags).add<plat::Text>());
            hud->players_alive.emplace_back(&w.create("marker", &marks));
        }
        hud->interactbutton = &w.create("interact", &ui);
        hud->interact_text = &w.create("text", hud->interactbutton.get()).add<plat::Text>();
        hud->reward_template = {"ui/popup", &popup};
        coins_anim = &w.create("coins", &ui).add<plat::Animator>();
        coins_anim->add_parameter("t", plat::AnimParamType::Trigger);
        hud->coin_collector = coins_anim;

        if (!with_character) return;
        // Made before the tests add other players, so the local character holds index 0 and tag 0
        // belongs to it.
        me = &player("me", {0, 0, 0});
        me->tag = "Player";
        gm->player = me;
        mover = &me->add<p_mover>();
        inv = &me->add<p_items>();
        eq = &me->add<p_equipment>();
        hold(weapontype::rifle);
    }
    // Registers the new player in active_players. The order of calls therefore decides the tag:
    // the first player added after the local one gets tag 1.
    SceneObject& player(const char* name, Vec3 at) {
        SceneObject& p = w.create(name);
        p.set_position(at);
        p.add<p_nets_sync>().player_name = name;
        players->active_players.emplace_back(&p);
        return p;
    }
    // Replaces the held item with a new one, so nothing set on the previous weapon carries over.
    void hold(weapontype t, float offset = 0) {
        eq->use_slot = std::make_shared<item>();
        eq->use_slot->weapon_prop->type = t;
        eq->use_slot->weapon_prop->crosshair_offset = offset;
    }
    void frames(int n = 1) {
        for (int i = 0; i < n; ++i) w.step(1.0f / 60);
    }
    // Reads the object's own flag, so a hidden parent does not affect the answer.
    [[nodiscard]] bool shown(const plat::Ref<SceneObject>& o) const { return o->active_self(); }
    [[nodiscard]] SceneObject& tag(size_t i) const { return hud->name_texts[i]->object(); }
};
} // namespace

TEST(Hud, TheCrosshairArmsSitTwentyPlusTheSpreadFromTheCentre) {
    // The spread s is four times the spray plus the base and the weapon's offset: 1.5 * 4 = 6, and
    // 0.5 * 4 + 10 + 3 = 15.
    const struct {
        float spray, base, offset, s;
    } cases[] = {{0, 0, 0, 0}, {1.5f, 0, 0, 6}, {0, 10, 0, 10}, {0, 0, 3, 3}, {0.5f, 10, 3, 15}};
    for (const auto& c : cases) {
        Hud h;
        // With show_crosshair on, the crosshair is shown only while strafing, so the arms are
        // tested in that state.
        h.mover->strafing = true;
        h.inv->cur_spray = c.spray;
        h.hud->crosshair_base_spread = c.base;
        h.hold(weapontype::rifle, c.offset);
        h.frames();
        const float d = 20 + c.s;
        EXPECT_EQ(h.hud->crosshairpoints[0]->local_position(), (Vec3{0, -d, 0})) << c.s;
        EXPECT_EQ(h.hud->crosshairpoints[1]->local_position(), (Vec3{0, d, 0})) << c.s;
        EXPECT_EQ(h.hud->crosshairpoints[2]->local_position(), (Vec3{d, 0, 0})) << c.s;
        EXPECT_EQ(h.hud->crosshairpoints[3]->local_position(), (Vec3{-d, 0, 0})) << c.s;
        // spread holds the raw spray, before the factor of four, and base_weapon_spread holds the
        // weapon's offset.
        EXPECT_EQ(h.hud->spread, c.spray);
        EXPECT_EQ(h.hud->base_weapon_spread, c.offset);
    }
}

TEST(Hud, CrosshairAndAmmunitionPanelFollowAimAndWeapon) {
    // With show_crosshair on, the crosshair needs both strafing and a weapon in hand; with it off,
    // it is shown regardless. The ammunition panel depends on the weapon alone: guns have it,
    // melee and empty hands don't.
    const struct {
        bool show_crosshair, strafing;
        weapontype held;
        bool crosshair, ammo;
    } cases[] = {
        {true, true, weapontype::handgun, true, true}, {true, true, weapontype::melee, true, false},
        {true, true, weapontype::none, false, false},  {true, false, weapontype::rifle, false, true},
        {false, false, weapontype::none, true, false}, {false, true, weapontype::smg, true, true},
    };
    for (const auto& c : cases) {
        Hud h;
        h.console->show_crosshair = c.show_crosshair;
        h.mover->strafing = c.strafing;
        // This spray would push the arms out to 20 + 3 * 4 = 32, so arms still at zero prove they
        // were not moved.
        h.inv->cur_spray = 3;
        h.hold(c.held);
        h.frames();
        EXPECT_EQ(h.shown(h.hud->crosshair), c.crosshair) << static_cast<int>(c.held) << c.show_crosshair;
        EXPECT_EQ(h.shown(h.hud->ammoOBJ), c.ammo) << static_cast<int>(c.held);
        if (!c.show_crosshair) { // always shown, and the arms never move
            EXPECT_EQ(h.hud->crosshairpoints[1]->local_position(), Vec3{});
        }
    }
}

TEST(Hud, EveryRewardPaysExactlyOneHundredCoinsWithItsPopupAndCounter) {
    Hud h;
    h.frames();
    h.gm->coins = 4000;
    h.hud->getrewarded();
    // No frame runs between the reward and this read, so the trigger is still as getrewarded left
    // it.
    EXPECT_TRUE(h.coins_anim->get_trigger("t"));
    h.hud->getrewarded();
    // Two rewards of 100 on top of 4000.
    EXPECT_EQ(h.gm->coins, 4200);
    int popups = 0;
    for (SceneObject* c : h.hud->object().children())
        if (c->name == "popup(Clone)") {
            ++popups;
            EXPECT_EQ(c->local_position, Vec3{});
        }
    EXPECT_EQ(popups, 2);
}

TEST(Hud, TagsShowOnlyOtherPlayersInViewAndNotBehindWalls) {
    // Both settings run on the same scene. Only the tag behind the wall may differ between them;
    // the player behind the camera stays hidden in both.
    for (const bool see_through : {false, true}) {
        Hud h;
        h.console->show_see_through = see_through;
        SceneObject& ahead = h.player("Ann", {2, 0, 10});
        h.player("Bob", {0, 0, -10}); // behind the camera
        h.player("Cid", {-3, 0, 12}); // behind a wall
        SceneObject& wall = h.w.create("wall");
        // The wall's centre is halfway between the points two units above the local player, (0, 2,
        // 0), and above Cid, (-3, 2, 12), so it blocks the line between them. A line from the
        // camera at the origin would pass it at height 1, below its lower edge at 1.5.
        wall.set_position({-1.5f, 2, 6});
        wall.add<plat::BoxCollider>().size = {1, 1, 1};
        h.frames();
        EXPECT_FALSE(h.tag(0).active_self()) << "the local player's own slot";
        EXPECT_TRUE(h.tag(1).active_self());
        EXPECT_EQ(h.hud->name_texts[1]->text, "Ann");
        EXPECT_FALSE(h.tag(2).active_self());
        EXPECT_EQ(h.tag(3).active_self(), see_through);
        // The tag sits where the camera sees the point above the player.
        const Vec3 want = h.cam->world_to_screen(ahead.position() + h.hud->name_offset);
        // Compared in screen pixels, so the result doesn't depend on how the tag's parents are
        // laid out.
        const Vec3 at = plat::ui_screen_point(h.tag(1));
        EXPECT_NEAR(at.x, want.x, 1e-3f);
        EXPECT_NEAR(at.y, want.y, 1e-3f);
    }
}

TEST(Hud, TagSwitchesNamesAndPointers) {
    Hud h;
    h.player("Ann", {2, 0, 10});
    h.console->show_player_names = false;
    h.frames();
    EXPECT_TRUE(h.tag(1).active_self());
    // Turning names off blanks the text to a single space but leaves the tag itself shown.
    EXPECT_EQ(h.hud->name_texts[1]->text, " ");
    // With pointers off the tags keep whatever they had.
    h.console->show_pointers = false;
    h.gm->player->set_position({0, 0, 50});
    h.frames();
    EXPECT_TRUE(h.tag(1).active_self());
    // There are only two players, so the first frame hid tag 3, and it stays hidden once pointers
    // are off.
    EXPECT_FALSE(h.tag(3).active_self());
}

TEST(Hud, OneMarkerForEachOtherPlayer) {
    for (const int n : {0, 1, 2, 4, 6}) {
        // No local character, so the player list holds exactly the n added here.
        Hud h(false);
        for (int i = 0; i < n; ++i) h.player("p", {0, 0, 5});
        h.frames();
        int shown = 0;
        for (size_t i = 0; i < h.hud->players_alive.size(); ++i) {
            shown += h.shown(h.hud->players_alive[i]);
            // The index is cast to int because n - 1 is -1 for an empty list; compared as unsigned
            // it would be huge and every marker would be expected.
            EXPECT_EQ(h.shown(h.hud->players_alive[i]), static_cast<int>(i) < n - 1) << n << " players";
        }
        // Six players leave five others but there are four markers, so the count stops at 4; an
        // empty list gives 0.
        EXPECT_EQ(shown, std::min(std::max(n - 1, 0), 4));
    }
}

TEST(Hud, TheEnemyPanelShowsWhileTheCentreOfTheScreenPointsAtAnEnemy) {
    // The range ends somewhere between 39 and 45 units. The last case is close enough but on layer
    // 0, outside the enemy mask.
    const struct {
        int layer;
        float distance;
        bool shown;
    } cases[] = {{enemy_layer, 10, true}, {enemy_layer, 39, true}, {enemy_layer, 45, false}, {0, 10, false}};
    for (const auto& c : cases) {
        Hud h;
        SceneObject& zombie = h.w.create("zombie");
        zombie.set_layer(c.layer);
        // With a box one unit deep, the extra half unit puts its near face at c.distance from the
        // camera.
        zombie.set_position({0, 0, c.distance + 0.5f});
        zombie.add<plat::BoxCollider>();
        h.frames();
        EXPECT_EQ(h.shown(h.hud->enemy_hp), c.shown) << c.layer << " at " << c.distance;
    }
}

TEST(Hud, WithRecoilTheCrosshairFollowsTheAimMarker) {
    Hud h;
    h.console->recoil_crosshair = true;
    SceneObject& marker = h.w.create("aim");
    // The HUD is given no reference to this object; having the component in the world is what
    // makes it the aim marker.
    marker.add<crosshair_controller>();
    marker.set_position({1, 0.5f, 10});
    h.frames();
    // Projected after the frame, with the camera as that frame left it.
    const Vec3 want = h.cam->world_to_screen(marker.position());
    const Vec3 at = plat::ui_screen_point(*h.hud->crosshair);
    EXPECT_NEAR(at.x, want.x, 1e-3f);
    EXPECT_NEAR(at.y, want.y, 1e-3f);
    EXPECT_GT(at.x, 640); // right of the centre, as the marker is
}

TEST(Hud, WithoutACharacterTheHudStillRunsAndLeavesWhatNeedsOneAlone) {
    Hud h(false);
    h.player("Ann", {2, 0, 10});
    h.player("Bob", {-2, 0, 10});
    // Switched on beforehand because a character with empty hands would have this panel hidden;
    // still shown afterwards, it was left alone.
    h.hud->ammoOBJ->set_active(true);
    h.frames(3);
    EXPECT_TRUE(h.shown(h.hud->ammoOBJ));
    EXPECT_TRUE(h.tag(0).active_self()) << "tags untouched";
    // Markers need no local character: two players in the list still give 2 - 1 = 1 marker.
    EXPECT_TRUE(h.shown(h.hud->players_alive[0]));
    EXPECT_FALSE(h.shown(h.hud->players_alive[1]));
    // A character that is gone counts as none.
    Hud g;
    // g.me must not be used after this. The manager's player reference reads as empty once the
    // object is gone, which is what the HUD has to cope with.
    g.w.destroy(g.me);
    g.frames(2);
    EXPECT_FALSE(g.gm->player);
}

TEST(Hud, TheInteractionPromptNamesVerbAndTarget) {
    Hud h;
    // Works without a frame: the verb and the target are joined by a space.
    h.hud->caninteract(true, "Open", "Door");
    EXPECT_TRUE(h.shown(h.hud->interactbutton));
    EXPECT_TRUE(h.hud->interact_text->object().active_self());
    EXPECT_EQ(h.hud->interact_text->text, "Open Door");
    h.hud->caninteract(false, "", "");
    EXPECT_FALSE(h.shown(h.hud->interactbutton));
    // The text object's own flag is switched too, not just the button above it.
    EXPECT_FALSE(h.hud->interact_text->object().active_self());
    // Two empty words still leave the joining space.
    EXPECT_EQ(h.hud->interact_text->text, " ");
}
