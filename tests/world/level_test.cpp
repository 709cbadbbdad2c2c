// The built-in level as a new player meets it: bare hands where the match puts the character, a
// pistol and its ammunition within a few steps.
#include "flow/g_mang.h"
#include "items/p_equipment.h"
#include "items/p_items.h"
#include "platform/audio/audio.h"
#include "platform/core/world.h"
#include "platform/input/input.h"
#include "platform/ui/widgets.h"
#include "tests/support/level_fixture.h"
#include "world/interactable_display.h"
#include "world/p_coll_interact.h"
#include "world/p_interaction.h"
#include "world/pickup_ui_button.h"

#include <gtest/gtest.h>

#include <string>

using plat::World;

namespace {
// Finds the button a player could press now: the row must be visible in the hierarchy, so one
// inside a hidden dialog does not count. It reads the dialog through the static `ins`, so the
// world's scope must be open. Returns null when no visible row has that name.
plat::Button* row_showing(const std::string& name) {
    for (const auto& row : interactable_display::ins->displays)
        if (row && row->active_in_hierarchy() && row->get<pickup_ui_button>()->name->text == name)
            return row->get<plat::Button>();
    return nullptr;
}
} // namespace

TEST(Level, ANewPlayerWalksAFewStepsFromTheSpawnPointAndHoldsAFirearm) {
    for (const char* which : {"Match 1", "Match 2", "Match 3", "Match 4"}) {
        World w{{7, "player"}};
        World::Scope scope(w);
        ASSERT_TRUE(fixture::load_built_in_level(w));
        auto frames = [&w](int n) { fixture::frames(w, n); };
        frames(2);
        // Single-player moves the character from its home point to a match point as the match starts.
        g_mang::instance()->spawns = {w.find(std::string("Spawns/") + which)};
        fixture::start_single_player(w, 10);
        g_mang* gm = g_mang::instance();
        ASSERT_TRUE(gm->player);
        const plat::Vec3 home = gm->player->position();
        ASSERT_LT((home - w.find(std::string("Spawns/") + which)->position()).length(), 0.5f) << which;
        p_equipment* hands = gm->player->get<p_equipment>();
        ASSERT_FALSE(hands->use_slot && is_firearm(hands->use_slot->weapon_prop->type));

        plat::InputDevice& touch = w.service<plat::Input>().touch();
        touch.set_axis("Vertical", 1);
        for (int i = 0; i < 240 && (gm->player->position() - home).length() < 1.5f; ++i) frames(1);
        touch.set_axis("Vertical", 0);
        frames(2);
        const plat::Vec3 at = gm->player->position();
        plat::Button* pistol = row_showing("Pistol");
        ASSERT_NE(pistol, nullptr) << which << ": no pistol in reach after walking from " << home.x << ","
                                   << home.z << " to " << at.x << "," << at.z;
        EXPECT_LT((at - home).length(), 4.0f) << which;
        EXPECT_EQ(pistol->press(), 1);
        const auto* sound = w.find("screens")->get<plat::AudioSource>(); // the pickup's
        EXPECT_TRUE(sound && sound->is_playing()) << which;
        frames(2);
        ASSERT_TRUE(hands->use_slot) << which;
        EXPECT_EQ(hands->use_slot->name, "Pistol") << which;
        EXPECT_TRUE(is_firearm(hands->use_slot->weapon_prop->type)) << which;
        plat::Button* ammo = row_showing("9mm");
        ASSERT_NE(ammo, nullptr) << which;
        ammo->press();
        frames(2);
        EXPECT_EQ(gm->player->get<p_items>()->get_quantity_of("9mm"), 10) << which;
    }
}
