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

TEST(LoadoutLevel, AnItemTakenIntoTheGameLeavesTheStoredStashUntilTheGameEnds) {
    const auto prefs = std::filesystem::temp_directory_path() / "holdout-loadout-taken.json";
    std::filesystem::remove(prefs);
    World w{{7, "player"}};
    World::Scope scope{w};
    plat::Prefs& store = w.service<plat::Prefs>();
    store.open(prefs.string());
    ASSERT_TRUE(fixture::load_built_in_level(w));
    fixture::frames(w, 2);
    p_items* catalogue = w.load_template("player")->get<p_items>();
    catalogue->initialise();
    const item_ptr rifle = catalogue->rifles.front();
    store.set_int("l", 1);
    store.set_int("item0", rifle->universalid);
    store.set_int("quan0", 0);
    item_chooser* stash = item_chooser::instance();
    stash->getitems();
    ASSERT_EQ(stash->options.size(), 1u);
    stash->addthis(stash->options[0]);
    const auto listed = [stash, &rifle] {
        stash->getitems(); // as the shop reads it before listing or buying
        return std::count_if(stash->options.begin(), stash->options.end(),
                             [&](const item_ptr& i) { return i->universalid == rifle->universalid; });
    };
    EXPECT_EQ(listed(), 0) << "chosen to take along, it is not for sale";

    fixture::start_single_player(w, 30);
    g_mang* gm = g_mang::instance();
    ASSERT_TRUE(gm && gm->player);
    ASSERT_TRUE(gm->player->get<p_items>()->has_item(rifle->name));
    EXPECT_EQ(listed(), 0) << "in the hands, it is not for sale";
    gm->finish_game();
    EXPECT_EQ(store.get_int("l"), 1) << "and the end of the game stores it once";
    EXPECT_EQ(store.get_int("item0"), rifle->universalid);
    std::filesystem::remove(prefs);
}
