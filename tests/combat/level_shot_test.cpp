// The built-in level: the rig's side offset keeps the shot's line clear of the shooter's own body,
// whichever way the camera turns and pitches; held fire keeps each automatic weapon's rate.
#include "items/p_equipment.h"
#include "items/p_items.h"
#include "platform/core/world.h"
#include "platform/input/input.h"
#include "platform/physics/physics.h"
#include "player/p_cam_mng.h"
#include "tests/support/level_fixture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

// Sweeps the camera through nine combinations of yaw and pitch input and casts a line from the rig
// to the crosshair after each. Meeting the level is allowed; meeting an object whose root is the
// shooter is not.
TEST(BuiltInLevel, TheShotLineFromTheRigNeverMeetsTheShootersOwnBody) {
    plat::World w{{7, "shooter"}};
    plat::World::Scope scope{w};
    ASSERT_TRUE(fixture::load_built_in_level(w));
    auto frames = [&](int n) { fixture::frames(w, n, 1.0f / 64); };
    frames(2);
    plat::SceneObject* me = fixture::start_single_player(w, 60, 1.0f / 64);
    ASSERT_NE(me, nullptr);
    p_cam_mng* rig = p_cam_mng::ins.get();
    ASSERT_TRUE(rig && rig->crosshair);
    const auto mask = static_cast<plat::LayerMask>(me->get<p_items>()->bullet_decal);
    plat::InputDevice& touch = w.service<plat::Input>().touch();
    int tested = 0;
    for (const float yaw : {0.0f, 3.0f, -3.0f})
        for (const float pitch : {0.0f, 1.0f, -1.0f}) {
            // The rig is not reset between combinations, so each starts where the last one ended:
            // pitch input of 20 times 1 is followed by 20 times -1.
            for (int i = 0; i < 20; ++i) {
                touch.add_axis_delta("Mouse X", yaw);
                touch.add_axis_delta("Mouse Y", pitch);
                frames(1);
            }
            frames(30); // the rig settles
            const auto hit = w.service<plat::Physics>().linecast(rig->object().position(),
                                                                 rig->crosshair->position(), mask);
            if (hit) {
                EXPECT_NE(&hit->root(), me)
                    << "yaw " << yaw << " pitch " << pitch << ": " << hit->object().name;
            }
            // Counted whether or not the line met something, so the final 9 (three yaws by three
            // pitches) proves the whole sweep ran.
            ++tested;
        }
    EXPECT_EQ(tested, 9);
}

// Held fire with every automatic weapon of the catalogue, through the level's own character
// animator: the shot clip outlasts the fastest rates, and a shot asked for while it plays is shot.
TEST(BuiltInLevel, EveryAutomaticWeaponFiresAtItsRateWhileHeld) {
    plat::World w{{7, "shooter"}};
    plat::World::Scope scope{w};
    ASSERT_TRUE(fixture::load_built_in_level(w));
    constexpr float dt = 1.0f / 64;
    auto frames = [&](int n) { fixture::frames(w, n, dt); };
    frames(2);
    plat::SceneObject* me = fixture::start_single_player(w, 60, dt);
    ASSERT_NE(me, nullptr);
    p_items& inv = *me->get<p_items>();
    p_equipment& eq = *me->get<p_equipment>();
    plat::InputDevice& touch = w.service<plat::Input>().touch();
    int tested = 0;
    for (const item_ptr& kind : inv.allitems) {
        const weapon_properties* wp = kind->weapon_prop.get();
        if (!wp || !is_firearm(wp->type) || wp->firerate >= 0.3f) continue;
        inv.addthisitem(kind->name);
        eq.equip_this(inv.inven_weapon.back());
        frames(90); // drawn, and ready
        weapon_properties& hand = *inv.hand();
        ASSERT_EQ(inv.hand_item()->name, kind->name);
        hand.clipsize = hand.ammo = 10000;
        std::vector<int> at;
        touch.press_button(0);
        for (int f = 0; f < 4 * 64; ++f) {
            const int before = hand.ammo;
            frames(1);
            if (hand.ammo < before) at.push_back(f);
        }
        touch.release_button(0);
        frames(30);
        const int period = static_cast<int>(std::ceil(wp->firerate / dt));
        ASSERT_GE(at.size(), 2u) << kind->name;
        EXPECT_LE(at.front(), 2) << kind->name;
        for (size_t i = 1; i < at.size(); ++i)
            EXPECT_EQ(at[i] - at[i - 1], period) << kind->name << " shot " << i;
        EXPECT_GE(static_cast<int>(at.size()), 4 * 64 / period - 1) << kind->name;
        ++tested;
    }
    EXPECT_EQ(tested, 2); // the UMP and the AK
}
