// Weapon handling, one peer: fire paced by the weapon's rate, readiness only in game, spread,
// what a shot hits and sends, reloads, the empty click and automatic fire.
#include "tests/items/range.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

using namespace range;
using plat::SceneObject;
using plat::World;

namespace {
// Frames (counted from 0) in which the magazine went down while fire is held for `n` frames.
std::vector<int> shots_while_held(Solo& s, int n) {
    std::vector<int> at;
    // The button is pressed once and stays down for the whole loop, so a weapon that wants a fresh
    // press for each shot can lose only one round here.
    s.touch().press_button(0);
    for (int f = 0; f < n; ++f) {
        // The count is compared across a single frame. A frame with two shots would be listed
        // once, and a refill in the same frame would hide the shot.
        const int before = s.inv().hand()->ammo;
        s.frames(1);
        if (s.inv().hand()->ammo < before) at.push_back(f);
    }
    s.touch().release_button(0);
    return at;
}
// Copies handed out by the pool (they stay under the pool's object).
std::vector<SceneObject*> handed_out(World& w, const char* name) {
    std::vector<SceneObject*> out;
    // Under the pool's object, or detached from it (bullets).
    for (const auto* list : {&w.find("game_manager")->children(), &w.roots()})
        for (SceneObject* c : *list)
            if (c->name == name && c->active_self()) out.push_back(c);
    return out;
}
// Counts only active copies, so one that exists but is switched off adds nothing.
int pooled_active(World& w, const char* name) {
    return static_cast<int>(handed_out(w, name).size());
}
} // namespace

TEST(Firing, AnAutomaticWeaponFiresEveryRoundedUpRateOfFramesWhileHeld) {
    for (const float rate : {0.1f, 0.25f}) {
        Solo s;
        // The magazine must not run dry in the 100 held frames: a period of 7 frames takes 15
        // rounds.
        arm(*s.me, rate)->weapon_prop->ammo = 1000;
        s.inv().hand()->clipsize = 1000;
        // Lets the weapon become ready before the button goes down, so the first shot falls in
        // frame 0. The slower of the two rates needs 16 frames.
        s.frames(20);
        const auto at = shots_while_held(s, 100);
        // The rate is in seconds and a frame counts as 1/64 s: 0.1 gives 6.4, rounded up to 7
        // frames, while 0.25 gives exactly 16.
        const int period = static_cast<int>(std::ceil(rate * 64));
        // Three shots give at least two gaps to compare, and stopping here keeps front() from
        // being called on an empty list.
        ASSERT_GE(at.size(), 3u) << rate;
        EXPECT_EQ(at.front(), 0) << rate;
        for (size_t i = 1; i < at.size(); ++i) EXPECT_EQ(at[i] - at[i - 1], period) << rate;
    }
}

TEST(Firing, ASlowWeaponFiresOncePerPressAndNeverWithLeftAltHeld) {
    Solo s;
    // 0.3 s is 19.2 frames, so the weapon is ready again after 20. Holding the button for 60
    // frames would leave time for three shots, yet only one may come.
    arm(*s.me, 0.3f);
    s.frames(30);
    EXPECT_EQ(shots_while_held(s, 60).size(), 1u);
    s.touch().press_key(plat::key::left_alt);
    // The taps are 30 frames apart, longer than the 20 the weapon needs, so only the held key can
    // explain that no round is spent.
    for (int i = 0; i < 3; ++i) {
        s.touch().tap_button(0);
        s.frames(30);
    }
    // One round of 30 went in the held press above and none in the three taps.
    EXPECT_EQ(s.inv().hand()->ammo, 29);
    s.touch().release_key(plat::key::left_alt);
    // The same tap fires once the key is up, which shows that the key blocked the shots and not
    // some state left behind by them.
    s.touch().tap_button(0);
    s.frames(1);
    EXPECT_EQ(s.inv().hand()->ammo, 28);
}

TEST(Firing, NotAimingNothingHappensAndTheWeaponStaysReady) {
    Solo s;
    s.me->get<p_mover>()->set_enabled(false); // held fire would make it aim
    s.me->get<p_mover>()->strafing = false;
    EXPECT_TRUE(shots_while_held(s, 30).empty());
    // A press that fires nothing must not use up the readiness, or the first shot after aiming
    // again would come late.
    EXPECT_TRUE(s.inv().canacctack);
}

TEST(Firing, ReadinessIsCountedOnlyOnTheIngameScreen) {
    Solo s;
    World::Scope scope(s.world());
    s.find("screens").get<ui_state>()->changestateto("Shop");
    // Both are cleared by hand after the screen change, so that counting in any of the 100 frames
    // would show in the timer or the flag.
    s.inv().canacctack = false;
    s.inv().timer = 0;
    s.frames(100);
    EXPECT_FALSE(s.inv().canacctack);
    EXPECT_FLOAT_EQ(s.inv().timer, 0);
    EXPECT_TRUE(shots_while_held(s, 10).empty());
    s.find("screens").get<ui_state>()->changestateto("ingame");
    // Counting starts from the untouched 0 as soon as the screen is back, and seven frames are
    // enough to make the weapon ready.
    s.frames(7);
    EXPECT_TRUE(s.inv().canacctack);
}

TEST(Firing, SpreadGrowsBySprayPerShotAndEasesBack) {
    Solo s;
    s.frames(1);
    s.touch().tap_button(0);
    s.frames(1);
    EXPECT_FLOAT_EQ(s.inv().cur_spray, 0.5f);
    s.frames(1);
    // One frame takes away 8/64 of the spread: 0.5 * 0.875 = 0.4375. It shrinks in proportion to
    // what is left, so it nears zero without going below it.
    EXPECT_NEAR(s.inv().cur_spray, 0.5f * (1 - 8.0f / 64), 1e-5);
    s.frames(200);
    EXPECT_LT(s.inv().cur_spray, 1e-3);
}

TEST(Shot, AHeadOnAnEnemySendsFourTimesTheDamageToTheHostAndABodyOnce) {
    // The heights pick the part that is hit: 1.5 meets the head, for 4 * 20 = 80 damage, and 1.0
    // meets the body, for a plain 20.
    struct Case {
        float aim_y;
        float damage;
    } cases[] = {{1.5f, 80}, {1.0f, 20}};
    for (const Case& c : cases) {
        Solo s;
        SceneObject& z = s.find("zombie");
        z.set_active(true);
        // Marker and rig share x and height, so the line of fire runs level along z and crosses
        // the enemy at exactly the height of the case.
        s.find("aim").set_position({0.6f, c.aim_y, 20});
        s.find("rig").set_position({0.6f, c.aim_y, 0});
        s.frames(1);
        s.touch().tap_button(0);
        s.frames(1);
        EXPECT_FLOAT_EQ(z.get<navmesh_targetonly>()->Health, 1000 - c.damage) << c.aim_y;
        // One shot gives one grunt, so the hit is not handled a second time on the peer that is
        // both shooter and host.
        EXPECT_EQ(s.world().service<plat::Audio>().count("grunt"), 1);
    }
}

TEST(Shot, AWallGetsAPooledImpactMarkFacingTheShooter) {
    Solo s;
    World::Scope scope(s.world());
    {
        World::Building b(s.world());
        SceneObject& wall = s.world().create("wall");
        wall.set_position({0.6f, 1.5f, 8});
        wall.add<plat::BoxCollider>().size = {4, 4, 0.2f};
    }
    s.frames(1);
    s.touch().tap_button(0);
    s.frames(1);
    // Stops the test when there is no mark, since front() on an empty list is undefined.
    ASSERT_EQ(pooled_active(s.world(), "impact"), 1);
    const SceneObject* mark = handed_out(s.world(), "impact").front();
    // The wall is 0.2 thick around z = 8, so its near face, where the mark belongs, is at 8 - 0.1
    // = 7.9.
    EXPECT_NEAR(mark->position().z, 7.9f, 1e-3);
    // The shot travels along +z, so a mark that faces the shooter looks along -z.
    EXPECT_NEAR(mark->forward().z, -1, 1e-3);
}

TEST(Shot, AnEmptyMagazineClicksAndSendsNothing) {
    Solo s;
    s.inv().hand()->ammo = 0;
    s.find("zombie").set_active(true);
    s.frames(1);
    s.touch().tap_button(0);
    s.frames(1);
    EXPECT_EQ(s.world().service<plat::Audio>().count("click"), 1);
    // The empty click spends the readiness as a shot does, so clicks are paced too.
    EXPECT_FALSE(s.inv().canacctack);
    // The count stays at 0 and must not drop to -1.
    EXPECT_EQ(s.inv().hand()->ammo, 0);
    EXPECT_EQ(pooled_active(s.world(), "bullet"), 0);
    EXPECT_EQ(pooled_active(s.world(), "flash"), 0);
    EXPECT_FLOAT_EQ(s.find("zombie").get<navmesh_targetonly>()->Health, 1000);
}

TEST(Reload, TheMagazineIsFilledFromTheStockAndTheStockGoesWhenUsedUp) {
    // Each case starts with 25 rounds of 30, so 5 are wanted. A stock of 7 gives them and keeps 2;
    // a stock of 3 gives all it has, for 28, and leaves the inventory; infinite stock fills up to
    // 30 and takes nothing.
    struct Case {
        int stock;
        bool infinite;
        int magazine_after, stock_after;
        bool stock_carried_after;
    } cases[] = {{7, false, 30, 2, true}, {3, false, 28, 0, false}, {0, true, 30, 0, false}};
    for (const Case& c : cases) {
        Solo s;
        World::Scope scope(s.world());
        s.find("console").get<g_console>()->infinite_stock_ammo = c.infinite;
        p_items& inv = s.inv();
        inv.hand()->ammo = 25;
        if (c.stock > 0) inv.addthisitem("7.62mm");
        // The lookup gives an item even when none was added, as in the case without stock. The
        // pointer is kept because the item may have left the inventory by the time its quantity is
        // checked.
        item_ptr stock = inv.finditem("7.62mm");
        stock->quantity = c.stock;
        s.touch().tap_key(plat::key::r);
        s.frames(1);
        EXPECT_TRUE(inv.Anim->get_trigger("reloade")) << c.stock;
        // The magazine object is hidden from the key press until the refill, so it serves as a
        // sign of a reload under way.
        EXPECT_FALSE(inv.hand()->mag->active_self());
        // Called by hand in place of the animation's event. The rounds move only at this point,
        // not when the key is pressed.
        s.me->find_child("Model")->get<p_animevents>()->put_ammo();
        EXPECT_TRUE(inv.hand()->mag->active_self());
        EXPECT_EQ(inv.hand()->ammo, c.magazine_after) << c.stock;
        EXPECT_EQ(stock->quantity, c.stock_after) << c.stock;
        const bool carried =
            std::find(inv.inven_stable.begin(), inv.inven_stable.end(), stock) != inv.inven_stable.end();
        EXPECT_EQ(carried, c.stock_carried_after) << c.stock;
    }
}

TEST(Reload, ARefillAfterTheStockRanOutKeepsTheRoundsLoaded) {
    Solo s;
    World::Scope scope(s.world());
    p_items& inv = s.inv();
    inv.hand()->ammo = 12;
    // The refill comes without a key press and with no stock to draw on. It must leave the 12
    // rounds alone rather than set the count from an empty stock.
    s.me->find_child("Model")->get<p_animevents>()->put_ammo();
    EXPECT_EQ(inv.hand()->ammo, 12);
    // Without stock and without infinite stock, R asks for nothing.
    s.touch().tap_key(plat::key::r);
    s.frames(1);
    EXPECT_FALSE(inv.Anim->get_trigger("reloade"));
}

TEST(AutoFire, ShootsALivingTargetUnderTheMarkerButNeverTheShootersOwnBody) {
    Solo s;
    World::Scope scope(s.world());
    s.find("console").get<g_console>()->auto_shoot = true;
    // The alternative camera behind the shooter: its line runs through the shooter's own body.
    s.find("alt_cam").set_position({0, 1.2f, -3});
    s.find("aim").set_position({0, 1.2f, 20});
    s.frames(30);
    // Thirty frames of automatic fire without a lost round show that the shooter's own body is not
    // taken as a target.
    EXPECT_EQ(s.inv().hand()->ammo, 30);
    // From beside the shooter the line meets another character instead.
    s.find("alt_cam").set_position({0.6f, 1.5f, 0});
    s.find("aim").set_position({0.6f, 1.5f, 20});
    // The other character stands at z = 6 on the line x = 0.6, between the camera at z = 0 and the
    // marker at z = 20.
    SceneObject* other =
        s.world().instantiate(*s.world().find_template("gunner"), {0.6f, 0, 6}, plat::Quat::identity());
    s.frames(2);
    EXPECT_LT(s.inv().hand()->ammo, 30);
    // What the line meets can be a part below the character, so the comparison is made at the
    // root.
    EXPECT_EQ(s.inv().hit->root().name, other->name);
}

TEST(Melee, TheSwingIsShownByTheTriggerAndItsBlowSwitchesOnTheHandWeaponsVolume) {
    Solo s;
    World::Scope scope(s.world());
    SceneObject& blade = s.world().create("blade", s.me);
    // Starts switched off, so that finding it active later can only come from the blow.
    blade.set_active(false);
    auto knife = std::make_shared<item>();
    knife->name = "Knife";
    knife->type = itemtype::weapon;
    knife->usesound = {"swish"};
    knife->weapon_prop->type = weapontype::melee;
    knife->weapon_prop->firerate = 0.5f;
    knife->weapon_prop->collider = &blade;
    s.me->get<p_equipment>()->use_slot = knife;
    // A rate of 0.5 s is 32 frames, so after 40 the weapon is ready for the tap.
    s.frames(40);
    s.touch().tap_button(0);
    s.frames(1);
    EXPECT_TRUE(s.inv().Anim->get_trigger("use"));
    // The tap only starts the swing; this event, called by hand here, is what switches on the
    // volume given as the weapon's collider.
    s.me->find_child("Model")->get<p_animevents>()->melle_coll();
    EXPECT_TRUE(blade.active_self());
    EXPECT_EQ(s.world().service<plat::Audio>().count("swish"), 1);
}

TEST(ZombieEvents, TheBlowHurtsTheTargetOnlyOnTheHostAndOnlyWhileAttacking) {
    // A blow costs 5 of 100 health. It counts for nothing if the zombie has gone back to chasing
    // by the time the event comes, or if this peer is not the host.
    struct Case {
        bool host;
        AIState phase;
        float health_after;
    } cases[] = {{true, AIState::attack, 95}, {true, AIState::chase, 100}, {false, AIState::attack, 100}};
    for (const Case& c : cases) {
        Solo s;
        World::Scope scope(s.world());
        if (!c.host) {
            s.world().service<plat::Net>().leave_room(); // its character leaves with the room
            s.frames(2);
            s.spawn({0, 0, 0});
        }
        s.frames(2);
        SceneObject& z = s.world().create("walker");
        navmesh_targetonly& brain = z.add<navmesh_targetonly>();
        brain.phase = c.phase;
        // The target is the body part, while the health that drops is read from the character it
        // belongs to.
        brain.TARGET = s.me->find_child("body");
        SceneObject& model = s.world().create("model", &z);
        // The events sit on the model and the brain on its parent, so the handler has to look up
        // the hierarchy to find the phase and the target.
        model.add<p_animevents>().iszombie = true;
        model.get<p_animevents>()->attack_ai();
        s.frames(1);
        EXPECT_FLOAT_EQ(s.me->get<stats>()->health, c.health_after) << c.host << static_cast<int>(c.phase);
    }
}

TEST(Footsteps, TheGroundsTagChoosesTheSound) {
    // With sound_vol at 0.8, metal plays at full volume, terrain at 0.8 and a platform at half of
    // it, 0.4. Standing still on a platform is silent, and a zombie gets the ordinary step even on
    // metal.
    struct Case {
        const char* ground;
        bool zombie, moving;
        const char* clip;
        float volume;
    } cases[] = {{"Metal", false, true, "clang", 1},
                 {"terrain", false, true, "crunch", 0.8f},
                 {"platform", false, true, "tap", 0.4f},
                 {"platform", false, false, nullptr, 0},
                 {"Metal", true, true, "crunch", 0.8f}};
    for (const Case& c : cases) {
        Solo s;
        World::Scope scope(s.world());
        {
            World::Building b(s.world());
            SceneObject& floor = s.world().create("floor");
            floor.tag = c.ground;
            // The box is 1 high around y = -0.5, so its top lies at y = 0, under the character's
            // feet.
            floor.set_position({0, -0.5f, 0});
            floor.add<plat::BoxCollider>().size = {10, 1, 10};
        }
        s.frames(1);
        SceneObject& model = *s.me->find_child("Model");
        p_animevents& ev = *model.get<p_animevents>();
        ev.iszombie = c.zombie;
        ev.sound_vol = 0.8f;
        // Each list holds one clip, so whichever entry is picked, the clip's name tells which list
        // was used.
        ev.footstepsound = {{"crunch"}};
        ev.metal_sound = {{"clang"}};
        ev.platormfootstepsound = {{"tap"}};
        model.get<plat::Animator>()->parameters.push_back({"InputVertical", plat::AnimParamType::Float});
        model.get<plat::Animator>()->set_float("InputVertical", c.moving ? 1.0f : 0.0f);
        s.me->get<p_mover>()->strafing = true;
        // Drops sounds from the frames before, so last() can only return this footstep, or null if
        // none was played.
        s.world().service<plat::Audio>().clear();
        ev.playfootstep();
        const plat::AudioPlay* p = s.world().service<plat::Audio>().last();
        if (!c.clip) {
            EXPECT_EQ(p, nullptr) << c.ground;
            continue;
        }
        ASSERT_NE(p, nullptr) << c.ground;
        EXPECT_EQ(p->clip, c.clip) << c.ground;
        EXPECT_FLOAT_EQ(p->volume, c.volume) << c.ground;
    }
}

TEST(Melee, AutoLockAsksTheCameraToTurnToTheFirstLivingEnemyInRange) {
    Solo s;
    World::Scope scope(s.world());
    s.find("console").get<g_console>()->allow_autolock = true;
    SceneObject* cam = nullptr;
    p_coll_interact* near = nullptr;
    {
        World::Building b(s.world());
        cam = &s.world().create("view");
        cam->tag = "MainCamera";
        cam->add<plat::Camera>();
        p_cam& pc = cam->add<p_cam>();
        pc.player = s.me;
        SceneObject& eye = s.world().create("eye", s.me);
        s.me->get<p_pointer>()->fps_target = &eye;
        near = &s.world().create("near", s.me).add<p_coll_interact>();
    }
    SceneObject& gone = s.world().create("gone");
    SceneObject& foe = s.world().create("foe");
    foe.set_position({5, 0, 0});
    // The destroyed object comes first on purpose: the search has to drop it and go on to the
    // living one behind it.
    near->enemies_inrange = {&gone, &foe};
    s.world().destroy(&gone);
    s.inv().enemy_detector = near;
    auto fist = std::make_shared<item>();
    fist->weapon_prop->type = weapontype::none;
    fist->weapon_prop->firerate = 0.5f;
    s.me->get<p_equipment>()->use_slot = fist;
    // The fist's 0.5 s is 32 frames, so it is ready when the tap comes.
    s.frames(40);
    s.touch().tap_button(0);
    s.frames(1);
    EXPECT_TRUE(cam->get<p_cam>()->lerpjob);
    // The foe is at x = 5 with no offset in z, a quarter turn from looking along +z, hence 90
    // degrees.
    EXPECT_NEAR(cam->get<p_cam>()->goalx, 90, 1e-3);
    EXPECT_TRUE(s.world().log().contains("dropped from the range list"));
    EXPECT_TRUE(s.inv().Anim->get_trigger("use"));
}

TEST(Footsteps, TheGroundIsSoughtDownTo1Point8BelowTheModel) {
    struct Case {
        float depth; // of the ground's top below the model
        bool plays;
    } cases[] = {{0, true}, {1.0f, true}, {1.75f, true}, {1.85f, false}};
    for (const Case& c : cases) {
        Solo s;
        World::Scope scope(s.world());
        s.frames(1);
        SceneObject& model = *s.me->find_child("Model");
        {
            World::Building b(s.world());
            SceneObject& ground = s.world().create("ground");
            ground.tag = "terrain";
            ground.set_position(model.position() - plat::Vec3{0, c.depth + 0.5f, 0});
            ground.add<plat::BoxCollider>().size = {4, 1, 4};
        }
        p_animevents& ev = *model.get<p_animevents>();
        ev.footlayers = ~0;
        ev.footstepsound = {{"crunch"}};
        s.world().service<plat::Audio>().clear();
        ev.playfootstep();
        const plat::AudioPlay* p = s.world().service<plat::Audio>().last();
        EXPECT_EQ(p != nullptr, c.plays) << c.depth;
    }
}
