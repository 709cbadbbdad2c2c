// What is drawn of a character that died in the built-in level: its ragdoll's bones, not the
// capsules it walked and was hit in.
#include "combat/stats.h"
#include "platform/core/world.h"
#include "platform/render/draw_list.h"
#include "tests/support/level_fixture.h"

#include <gtest/gtest.h>

using namespace plat;

namespace {
// Capsules and other shapes drawn within two units of the character's feet.
struct Near {
    int capsules = 0, others = 0;
};
Near drawn_near(World& w, const SceneObject& who) {
    std::vector<DrawItem> items;
    collect_draw_items(w, items);
    Near n;
    for (const DrawItem& d : items)
        if ((d.position - who.position()).length() < 2)
            ++(d.kind == DrawItem::Kind::capsule ? n.capsules : n.others);
    return n;
}
} // namespace

TEST(Ragdoll, ADeadPlayerIsDrawnAsItsBonesAlone) {
    World w{{7, "player"}};
    World::Scope scope{w};
    ASSERT_TRUE(fixture::load_built_in_level(w));
    fixture::frames(w, 2);
    SceneObject* hero = fixture::start_single_player(w, 60);
    ASSERT_NE(hero, nullptr);
    const Near alive = drawn_near(w, *hero);
    EXPECT_GT(alive.capsules, 0);
    hero->get<stats>()->getdmg(1000);
    fixture::frames(w, 60);
    const Near dead = drawn_near(w, *hero);
    EXPECT_EQ(dead.capsules, 0);
    EXPECT_GE(dead.others, 10); // the bones lie there
}
