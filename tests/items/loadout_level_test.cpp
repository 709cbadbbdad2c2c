// The built-in level: what the player chose from the stash on the menu comes along into the match.
#include "flow/g_mang.h"
#include "items/item_chooser.h"
#include "items/p_items.h"
#include "platform/core/world.h"
#include "platform/prefs/prefs.h"
#include "tests/support/level_fixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

using plat::World;

TEST(LoadoutLevel, TheItemsTakenFromTheStashArriveInTheMatchOnce) {
    const auto prefs = std::filesystem::temp_directory_path() / "holdout-loadout-level.json";
    std::filesystem::remove(prefs);
    World w{{7, "player"}};
    World::Scope scope{w};
    w.service<plat::Prefs>().open(prefs.string());
    ASSERT_TRUE(fixture::load_built_in_level(w));
    auto frames = [&w](int n) { fixture::frames(w, n); };
    frames(2);
    item_chooser* stash = item_chooser::instance();
    ASSERT_TRUE(stash);
    const auto catalogue = w.load_template("player")->get<p_items>();
    ASSERT_TRUE(catalogue);
    // The stash keeps catalogue records of the stored template; any rifle of it will do.
    ASSERT_FALSE(catalogue->rifles.empty());
    const item_ptr rifle = catalogue->rifles.front();
    ASSERT_TRUE(rifle);
    stash->taking.push_back(rifle);

    fixture::start_single_player(w, 30);
    g_mang* gm = g_mang::instance();
    ASSERT_TRUE(gm && gm->player);
    const p_items* inv = gm->player->get<p_items>();
    ASSERT_TRUE(inv);
    const auto holds = [](const item_list& l, const std::string& name) {
        return std::any_of(l.begin(), l.end(), [&](const item_ptr& i) { return i && i->name == name; });
    };
    EXPECT_TRUE(holds(inv->inven_weapon, rifle->name));
    EXPECT_TRUE(stash->taking.empty());
    std::filesystem::remove(prefs);
}
