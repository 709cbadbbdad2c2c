// What is drawn of a character in the built-in level, alive or dead: its bones, not the capsules it
// walks and is hit in.
#include "combat/stats.h"
#include "platform/core/world.h"
#include "platform/render/draw_list.h"
#include "tests/support/level_fixture.h"

#include <gtest/gtest.h>

#include <algorithm>

using namespace plat;

namespace {
// Capsules and other shapes drawn within two units of the character's feet.
struct Near {
    int capsules = 0, others = 0;
    float highest = -1e9f; // above the feet
};
Near drawn_near(World& w, const SceneObject& who) {
    std::vector<DrawItem> items;
    collect_draw_items(w, items);
    Near n;
    for (const DrawItem& d : items)
        if ((d.position - who.position()).length() < 2) {
            ++(d.kind == DrawItem::Kind::capsule ? n.capsules : n.others);
            n.highest = std::max(n.highest, d.position.y - who.position().y);
        }
    return n;
}
} // namespace

TEST(Ragdoll, APlayerIsDrawnAsItsBonesAloneAndDeadTheyLieLow) {
    World w{{7, "player"}};
    World::Scope scope{w};
    ASSERT_TRUE(fixture::load_built_in_level(w));
    fixture::frames(w, 2);
    SceneObject* hero = fixture::start_single_player(w, 60);
    ASSERT_NE(hero, nullptr);
    const Near alive = drawn_near(w, *hero);
    EXPECT_EQ(alive.capsules, 0);
    EXPECT_GE(alive.others, 10);
    hero->get<stats>()->getdmg(1000);
    fixture::frames(w, 60);
    const Near dead = drawn_near(w, *hero);
    EXPECT_EQ(dead.capsules, 0);
    EXPECT_GE(dead.others, 10); // the bones lie there
    EXPECT_LT(dead.highest, alive.highest - 0.6f) << "fallen, nothing stands as high as the head did";
}
