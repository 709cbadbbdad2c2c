// The status readouts as the player reads them: health, ammunition, coins, the wave, the record,
// ping and the respawn wait, and a readout that follows the new character after a respawn.
#include "combat/stats.h"
#include "enemies/wave_mng.h"
#include "flow/KD_mng.h"
#include "flow/g_console.h"
#include "flow/g_currentgame.h"
#include "flow/g_mang.h"
#include "flow/ui_framerate.h"
#include "hud/show_stats.h"
#include "items/ammo_cache.h"
#include "items/p_equipment.h"
#include "items/p_items.h"
#include "platform/core/world.h"
#include "platform/ui/widgets.h"
#include "tests/support/level_fixture.h"

#include <gtest/gtest.h>

using plat::SceneObject;
using plat::World;

namespace {
// The managers the readouts read, and a local character holding a weapon of the given kind.
struct Status {
    World w;
    World::Scope scope{w};
    g_console* console = nullptr;
    g_mang* gm = nullptr;
    wave_mng* waves = nullptr;
    KD_mng* kd = nullptr;
    g_currentgame* game = nullptr;
    ui_framerate* fps = nullptr;
    SceneObject* me = nullptr;
    stats* st = nullptr;
    p_items* inv = nullptr;
    p_equipment* eq = nullptr;

    Status() {
        // Everything up to the end of the constructor is built before it wakes, so the managers
        // and the character find each other complete.
        World::Building b(w);
        console = &w.create("console").add<g_console>();
        SceneObject& mng = w.create("game");
        gm = &mng.add<g_mang>();
        kd = &mng.add<KD_mng>();
        // The goal bar's test relies on this 5: two kills of progress fill 2 / 5 = 0.4 of it.
        kd->killgoal = 5;
        // The order counts: the ammunition test expects 9mm to show the second picture, nine.
        mng.add<ammo_cache>().all = {{"acp"}, {"nine"}, {"rifle_rounds"}};
        waves = &w.create("waves").add<wave_mng>();
        waves->set_enabled(false); // its numbers are set by the tests
        game = &w.create("match").add<g_currentgame>();
        // Switched off so that the status text and respawn timer stay as a test sets them.
        game->set_enabled(false);
        fps = &w.create("fps").add<ui_framerate>();
        me = &character("me");
    }
    // Redirects st, inv, eq and the manager's player to the new character, while me keeps the
    // first one. A test that needs the old components must save their pointers before calling this
    // again.
    SceneObject& character(const char* name) {
        SceneObject& p = w.create(name);
        st = &p.add<stats>();
        st->set_enabled(false); // no regeneration or death between the set-up and the reading
        st->health = st->maxhealth = 100;
        inv = &p.add<p_items>();
        inv->set_enabled(false);
        eq = &p.add<p_equipment>();
        gm->player = &p;
        return p;
    }
    // One readout object with a text, an image and a rectangle, and one switch on.
    show_stats& readout(bool show_stats::*sw) {
        // The switch arrives as a pointer to a member, so one helper serves every kind of readout.
        SceneObject& o = w.create("readout");
        // A width of 10 matches no expected bar, so a bar that was never sized would show; the
        // height of 20 has to survive.
        o.add<plat::Rect>().size = {10, 20};
        o.add<plat::Text>();
        o.add<plat::Image>();
        show_stats& s = o.add<show_stats>();
        s.*sw = true;
        return s;
    }
    // Puts the weapon straight into use_slot without going through the inventory, so what is held
    // and what is carried can be set apart. The two icons have different names to show which one a
    // readout took.
    void hold(weapontype t, int ammo = 12, const std::string& ammoname = "9mm") {
        eq->use_slot = std::make_shared<item>();
        eq->use_slot->weapon_prop->type = t;
        eq->use_slot->weapon_prop->ammo = ammo;
        eq->use_slot->weapon_prop->ammoname = ammoname;
        eq->use_slot->icon = {"held_icon"};
        eq->use_slot->vector_icon = {"held_vector"};
    }
    // Both lists share one item object, so a lookup through either sees the same quantity. The
    // icon's name is built from the item's, as 9mm gives 9mm_icon.
    void carry(const std::string& name, int quantity) {
        auto i = std::make_shared<item>();
        i->name = name;
        i->quantity = quantity;
        i->icon = {name + "_icon"};
        inv->inven_stable.push_back(i);
        inv->allitems.push_back(i);
    }
    void frame() { w.step(1.0f / 60); }
};

const std::string& text_of(const show_stats& s) {
    return s.object().get<plat::Text>()->text;
}
plat::Image& image_of(const show_stats& s) {
    return *s.object().get<plat::Image>();
}
} // namespace

TEST(Status, HealthIsTruncatedBeforeItsShareAndSizesTheBarAndTheVeil) {
    // Only the text uses truncated health: 49.9 of 100 reads 49, while the bar takes 0.499 * 300 =
    // 149.7 and the veil 1 - 0.499 = 0.501. A share need not be whole, as 50 of 80 reads 62.5.
    const struct {
        float health, max;
        const char* text;
        float width, veil;
    } cases[] = {
        {50, 80, "62.5", 187.5f, 0.375f},
        {49.9f, 100, "49", 149.7f, 0.501f},
        {100, 100, "100", 300, 0},
        {0, 100, "0", 0, 1},
        {30, 0, "0", 0, 1}, // nothing configured yet: an empty bar, not an endless one
    };
    // Each case gets a new world, so no size or colour carries over from the one before.
    for (const auto& c : cases) {
        Status s;
        show_stats& text = s.readout(&show_stats::showhealthtext);
        show_stats& bar = s.readout(&show_stats::showhealthbar);
        show_stats& veil = s.readout(&show_stats::show_health_opacity);
        s.st->health = c.health;
        s.st->maxhealth = c.max;
        s.frame();
        EXPECT_EQ(text_of(text), c.text) << c.health << "/" << c.max;
        EXPECT_NEAR(bar.object().get<plat::Rect>()->size.x, c.width, 1e-3f) << c.health;
        EXPECT_EQ(bar.object().get<plat::Rect>()->size.y, 20) << "the height stays";
        // The left edge must stay at -150 whatever the width. At 187.5 wide the centre therefore
        // moves to -150 + 93.75 = -56.25.
        const plat::Rect& r = *bar.object().get<plat::Rect>();
        EXPECT_NEAR(r.local_position().x - r.size.x / 2, -150, 1e-3f) << "it shortens from the right";
        const plat::Color tint = image_of(veil).color;
        // Health changes only the veil's alpha; the red channel is checked to show that the tint
        // itself is kept.
        EXPECT_NEAR(tint.a, c.veil, 1e-3f) << c.health;
        EXPECT_EQ(tint.r, 1);
    }
}

TEST(Status, AmmunitionShowsForFirearmsOnlyWithItsStockAndIcons) {
    // The infinite stock switch replaces the carried number, so the smg with 0 in stock does not
    // read 12/0. It brings up nothing for a melee weapon, whose text stays empty.
    const struct {
        weapontype held; // none: empty hands
        bool infinite;
        int carried;
        const char* text;
        bool icons;
    } cases[] = {
        {weapontype::rifle, false, 30, "12/30", true},
        {weapontype::handgun, false, 0, "12/0", true},
        {weapontype::smg, true, 0, "12/\xE2\x88\x9E", true},
        {weapontype::melee, true, 5, "", false},
        {weapontype::none, false, 5, "", false},
    };
    for (const auto& c : cases) {
        Status s;
        s.console->infinite_stock_ammo = c.infinite;
        // For none the slot is left as the character was built, which is the empty-handed case.
        if (c.held != weapontype::none) s.hold(c.held, 12, "9mm");
        // The item is added even with a quantity of 0, so its icon can still be found when the
        // stock reads 12/0.
        s.carry("9mm", c.carried);
        show_stats& ammo = s.readout(&show_stats::showammo);
        show_stats& calibre = s.readout(&show_stats::showammoicon);
        show_stats& carried_icon = s.readout(&show_stats::showammocon);
        show_stats& name = s.readout(&show_stats::showammoname);
        show_stats& icon = s.readout(&show_stats::showicon);
        s.frame();
        const int kind = static_cast<int>(c.held);
        EXPECT_EQ(text_of(ammo), c.text) << kind;
        EXPECT_EQ(image_of(calibre).enabled(), c.icons) << kind;
        EXPECT_EQ(image_of(carried_icon).enabled(), c.icons) << kind;
        if (c.icons) {
            // The two pictures have different sources: the calibre comes from the cache's list,
            // the other from the carried item's own icon.
            EXPECT_EQ(image_of(calibre).sprite.name, "nine");
            EXPECT_EQ(image_of(carried_icon).sprite.name, "9mm_icon");
        }
        EXPECT_EQ(text_of(name), c.held == weapontype::none ? "" : "9mm")
            << "the name is written for any weapon";
        EXPECT_EQ(image_of(icon).sprite.name, c.held == weapontype::none ? "" : "held_icon");
    }
}

TEST(Status, TheManagersNumbersReadAsWritten) {
    Status s;
    s.gm->coins = 4000;
    s.gm->name = "Ann";
    s.inv->cap = 3;
    s.waves->wave = 3;
    s.kd->kills = 4;
    s.kd->deaths = 2;
    s.kd->total_kills = 40;
    s.kd->total_deaths = 16;
    // 2.5 fits the totals, 40 / 16, and not this match's 4 / 2 = 2, so a ratio taken from the
    // match numbers would be noticed.
    s.kd->KD = 2.5f;
    s.kd->progress_kill = 2;
    s.game->stat_string = "Waiting For Players";
    s.game->respawn_max_timer = 5;
    // Half of the 5 seconds is left, which fills the bar to 0.5 while the text says 3, so the
    // seconds are not simply cut off.
    s.game->respawn_timer = 2.5f;
    const struct {
        bool show_stats::*sw;
        const char* text;
    } texts[] = {
        {&show_stats::showmoney, "4000 $"},
        {&show_stats::show_cap, "You Can Carry 3 more items"},
        {&show_stats::show_wavenumber, "WAVE 3"},
        {&show_stats::show_name, "Ann"},
        {&show_stats::show_KD, "2.5"},
        {&show_stats::show_kills, "4"},
        {&show_stats::show_deaths, "2"},
        {&show_stats::show_total_kills, "40"},
        {&show_stats::show_total_deaths, "16"},
        {&show_stats::show_game_status, "Waiting For Players"},
        {&show_stats::show_spawn_time_text, "3 seconds left to respawn"},
        {&show_stats::show_ping, "Ping :0ms\n Frames :"},
    };
    // Kept in the table's order, so made[i] belongs to texts[i].
    std::vector<show_stats*> made;
    for (const auto& c : texts) made.push_back(&s.readout(c.sw));
    show_stats& goal = s.readout(&show_stats::show_kill_goal);
    show_stats& spawn = s.readout(&show_stats::show_spawn_bar);
    s.frame();
    // Only the beginning is compared, because the ping line goes on with a frame rate that varies.
    for (size_t i = 0; i < made.size(); ++i)
        EXPECT_EQ(text_of(*made[i]).substr(0, std::string(texts[i].text).size()), texts[i].text);
    EXPECT_NEAR(image_of(goal).fill_amount(), 0.4f, 1e-6f);
    EXPECT_NEAR(image_of(spawn).fill_amount(), 0.5f, 1e-6f);
    // Relies on the ping row staying last in the table. Its ending is checked here, after the
    // varying number.
    const std::string ping = text_of(*made.back());
    EXPECT_EQ(ping.substr(ping.size() - 3), "fps");
}

TEST(Status, TheWaveLineCountsZombiesThenTheRestInWholeSeconds) {
    // Only a count of exactly 0 turns to the rest time, so -1 still reads as a count. Seconds are
    // cut, not rounded: 7.9 gives 7 and 0.4 gives 0.
    const struct {
        int left;
        float rest;
        const char* text;
    } cases[] = {{7, 20, "Remaining 7"},
                 {0, 7.9f, "Time Left until next wave 7s"},
                 {0, 0.4f, "Time Left until next wave 0s"},
                 {-1, 3, "Remaining -1"}};
    for (const auto& c : cases) {
        Status s;
        show_stats& line = s.readout(&show_stats::show_left);
        s.waves->left = c.left;
        s.waves->rest_time = c.rest;
        s.frame();
        EXPECT_EQ(text_of(line), c.text);
    }
}

TEST(Status, SeveralSwitchesOnOneTextTheLaterWins) {
    Status s;
    s.gm->coins = 12;
    show_stats& r = s.readout(&show_stats::showhealthtext);
    // All three switches write the same text in one frame, so what stays is the last one written,
    // the wave.
    r.showmoney = true;
    r.show_wavenumber = true;
    s.waves->wave = 2;
    s.frame();
    EXPECT_EQ(text_of(r), "WAVE 2");
    // With the wave off, the coins show rather than the health, which settles the order of the
    // other two.
    r.show_wavenumber = false;
    s.frame();
    EXPECT_EQ(text_of(r), "12 $");
}

TEST(Status, AfterARespawnTheReadoutFollowsTheNewCharacterOnceTheOldIsGone) {
    Status s;
    show_stats& r = s.readout(&show_stats::showhealthtext);
    s.st->health = 40;
    s.frame();
    EXPECT_EQ(text_of(r), "40");
    SceneObject* old = s.me;
    // Saved now because the next call to character() overwrites st.
    stats* old_stats = s.st;
    s.character("me again");
    s.st->health = 90;
    s.frame();
    EXPECT_EQ(text_of(r), "40") << "the old character still exists";
    EXPECT_EQ(r.player.get(), old);
    // Gives the old character a third value, so a readout still bound to it would show 10 and not
    // 90.
    old_stats->health = 10;
    s.w.destroy(old);
    s.frame(); // removed at the end of this frame
    s.frame();
    EXPECT_EQ(text_of(r), "90");
    // With no character at all the readout keeps its last text and the frame goes on.
    s.w.destroy(s.gm->player.get());
    // The first frame removes the character at its end; the second is the one the readout has to
    // get through without any character.
    s.frame();
    s.frame();
    EXPECT_EQ(text_of(r), "90");
}

TEST(Status, FrameRateEasesTowardTheRealFrameTime) {
    Status s;
    s.frame();
    // A smoothed frame time that has barely left 0 gives a very high rate, so the first reading is
    // far above 60.
    EXPECT_GT(s.fps->Frames, 500) << "the smoothed time starts at 0";
    // Five seconds of even frames let the average settle, so the rate can then be compared with
    // exactly 60.
    for (int i = 0; i < 300; ++i) s.frame();
    EXPECT_EQ(s.fps->Frames, 60);
    // A frame of half a second is 2 frames per second on its own; the average drops below 20 at
    // once and then climbs back gradually.
    s.w.step(0.5f);
    const float after_slow = s.fps->Frames;
    EXPECT_LT(after_slow, 20);
    s.frame();
    s.frame();
    EXPECT_LT(s.fps->Frames, 30) << "one slow frame is felt for several";
    EXPECT_GT(s.fps->Frames, after_slow);
}

TEST(Status, TheLevelsInGameScreenShowsCoinsHealthAndTheWave) {
    World w{{7, "player"}};
    World::Scope scope(w);
    ASSERT_TRUE(fixture::load_built_in_level(w));
    w.step(1.0f / 60);
    ASSERT_EQ(fixture::press(w, "screens/menu/panels/singleplayer/play"), 1);
    for (int i = 0; i < 10; ++i) w.step(1.0f / 60);
    // A wrong path fails the check and yields a text that matches nothing, so the remaining lines
    // are still tested.
    auto text = [&](const char* path) {
        SceneObject* o = w.find(path);
        EXPECT_NE(o, nullptr) << path;
        return o ? o->get<plat::Text>()->text : std::string("(none)");
    };
    EXPECT_EQ(text("screens/ingame/coins"), "4000 $");
    EXPECT_EQ(text("screens/ingame/status/health/text"), "100");
    EXPECT_EQ(text("screens/ingame/status/wave"), "WAVE 1");
    // rfind from position 0 tests only how the text begins, since the number of zombies left is
    // not fixed here.
    EXPECT_EQ(text("screens/ingame/status/left").rfind("Remaining ", 0), 0u);
    EXPECT_EQ(text("screens/ingame/status/cap").rfind("You Can Carry ", 0), 0u);

    // A pistol in the hand brings up the ammunition panel with its rounds, stock and calibre.
    SceneObject* me = g_mang::instance()->player.get();
    ASSERT_NE(me, nullptr);
    p_items& inv = *me->get<p_items>();
    inv.addthisitem("Pistol");
    inv.addthisitem("9mm");
    // Equips the pistol explicitly, so the panel does not depend on whether adding it already put
    // it in the hand.
    for (const item_ptr& i : inv.inven_weapon)
        if (i->name == "Pistol") me->get<p_equipment>()->equip_this(i);
    for (int i = 0; i < 2; ++i) w.step(1.0f / 60);
    // The stock is read from the inventory because the character may already carry rounds; the 12
    // is what the pistol has loaded.
    EXPECT_EQ(text("screens/ingame/ammo"), "12/" + std::to_string(inv.get_quantity_of("9mm")));
    EXPECT_EQ(text("screens/ingame/ammo/name"), "9mm");
    const plat::Image* calibre = w.find("screens/ingame/ammo/calibre")->get<plat::Image>();
    EXPECT_TRUE(calibre->enabled());
    // This is the level's own picture for the calibre, unlike the nine that the small set-up above
    // uses.
    EXPECT_EQ(calibre->sprite.name, "ammo_9mm");
}
