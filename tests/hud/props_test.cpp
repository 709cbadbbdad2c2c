// Small level props as a player meets them: glass that shatters, a block grid, a pulsing highlight.
#include "hud/BLOCK_GEN.h"
#include "hud/glassBreaker.h"
#include "hud/obj_interactabl_anim.h"
#include "platform/audio/audio.h"
#include "platform/core/world.h"
#include "platform/physics/collider.h"
#include "platform/physics/physics.h"
#include "platform/render/camera.h"

#include <gtest/gtest.h>

using plat::SceneObject;
using plat::Vec3;
using plat::World;

namespace {
struct Props {
    World w;
    World::Scope scope{w};
    SceneObject* piece = nullptr;

    // Registers the template under the same path that the tests put beside its pointer in
    // brokenGlass and block.
    Props() {
        piece = &w.create_template_object("piece");
        w.add_template("props/piece", *piece);
    }
    // Adding a half rounds to the nearest frame, so 0.1 s gives 6 steps and a product just under
    // 588 still gives 588. Zero or negative time steps nothing.
    void seconds(float s) {
        for (int i = 0, n = static_cast<int>(s * 60 + 0.5f); i < n; ++i) w.step(1.0f / 60);
    }
    // Picks copies by the suffix a cloned object's name gets, so other children are not counted,
    // and keeps them in child order.
    [[nodiscard]] std::vector<SceneObject*> copies(const SceneObject& under) const {
        std::vector<SceneObject*> out;
        for (SceneObject* c : under.children())
            if (c->name == "piece(Clone)") out.push_back(c);
        return out;
    }
};

bool near(Vec3 a, Vec3 b) {
    return plat::distance(a, b) < 1e-4f;
}
} // namespace

TEST(Props, GlassShattersAtItsFirstTouchAndGoesWithItsPiecesTenSecondsLater) {
    Props p;
    SceneObject* pane = nullptr;
    glassBreaker* glass = nullptr;
    {
        // The pane wakes when this block ends, by which time its pieces and sounds are set.
        World::Building b(p.w);
        pane = &p.w.create("pane");
        pane->set_position({1, 2, 3});
        pane->local_scale = {2, 3, 0.1f};
        pane->add<plat::Renderer>();
        pane->add<plat::BoxCollider>();
        glass = &pane->add<glassBreaker>();
        glass->brokenGlass = {"props/piece", p.piece};
        glass->breakSounds = {{"crash a"}, {"crash b"}};
    }
    p.seconds(0.1f);
    // A Ref can still be asked whether its object lives after the object is destroyed; the raw
    // pointer could not be used for that.
    const plat::Ref<SceneObject> alive = pane;
    glass->on_collision(plat::Collision{});
    glass->on_collision(plat::Collision{}); // a second contact of the same step
    EXPECT_FALSE(pane->get<plat::Renderer>()->enabled());
    EXPECT_FALSE(pane->get<plat::BoxCollider>()->enabled());
    const auto pieces = p.copies(*pane);
    // Two contacts were reported but one set of pieces is expected, so the second must find the
    // glass already broken.
    ASSERT_EQ(pieces.size(), 1u);
    EXPECT_TRUE(near(pieces[0]->position(), {1, 2, 3}));
    EXPECT_EQ(pieces[0]->local_scale, pane->local_scale);
    const auto* source = pane->get<plat::AudioSource>();
    ASSERT_NE(source, nullptr);
    // Either sound may be chosen, so both names are accepted.
    EXPECT_TRUE(source->clip.name == "crash a" || source->clip.name == "crash b") << source->clip.name;
    EXPECT_TRUE(source->is_playing());
    const plat::Ref<SceneObject> pieces_alive = pieces[0];
    // The two waits bracket the ten-second limit: the pane is still there at 9.8 s and gone at
    // 10.2 s, which leaves 0.2 s of room on each side.
    p.seconds(9.8f);
    EXPECT_TRUE(alive.alive());
    p.seconds(0.4f);
    EXPECT_FALSE(alive.alive());
    EXPECT_FALSE(pieces_alive.alive());
}

TEST(Props, GlassWithoutPiecesOrSoundsStillBreaks) {
    Props p;
    SceneObject& pane = p.w.create("pane");
    pane.add<plat::Renderer>();
    // Neither pieces nor sounds are set and the pane has no collider, so the break has to manage
    // with only a renderer to switch off.
    auto& glass = pane.add<glassBreaker>();
    p.seconds(0.1f);
    glass.on_collision(plat::Collision{});
    EXPECT_FALSE(pane.get<plat::Renderer>()->enabled());
    EXPECT_TRUE(p.copies(pane).empty());
    // The first test never adds a source yet finds one after the break; without sounds none is
    // created.
    EXPECT_EQ(pane.get<plat::AudioSource>(), nullptr);
}

TEST(Props, ABlockGridResetsTheOtherAxesAtEveryStep) {
    // Each x step places one block and then y more, x * (1 + y) in all: 3 for 3x0, 6 for 2x2, 0
    // for 0x4. In the 2x2 case the first block keeps height 5, the rows reset it to 0, and so the
    // second column starts at {2, 0, 0}, where its first row lands too.
    const struct {
        int x, y;
        std::vector<Vec3> at; // relative to the generator, in the order placed
    } cases[] = {
        {3, 0, {{0, 5, 0}, {2, 5, 0}, {4, 5, 0}}}, // no row ever resets the height
        {2, 2, {{0, 5, 0}, {0, 0, 0}, {0, 0, 3}, {2, 0, 0}, {2, 0, 0}, {2, 0, 3}}},
        {0, 4, {}},
    };
    for (const auto& c : cases) {
        Props p;
        SceneObject* gen = nullptr;
        {
            World::Building b(p.w); // the generator wakes with its fields set
            gen = &p.w.create("grid");
            gen->set_position({10, 0, 10});
            auto& g = gen->add<BLOCK_GEN>();
            g.block = {"props/piece", p.piece};
            g.x = c.x;
            g.y = c.y;
            g.factx = 2;
            g.facty = 3;
            g.nextpos = {0, 5, 0};
        }
        // No frame is stepped first: the blocks are already placed when the building block ends.
        const auto blocks = p.copies(*gen);
        ASSERT_EQ(blocks.size(), c.at.size()) << c.x << "x" << c.y;
        for (size_t i = 0; i < blocks.size(); ++i) {
            EXPECT_TRUE(near(blocks[i]->position(), gen->position() + c.at[i]))
                << c.x << "x" << c.y << " #" << i;
            // Comparing a rotated direction avoids comparing quaternions, where two opposite sets
            // of numbers mean the same rotation.
            EXPECT_TRUE(near(blocks[i]->rotation().rotate({0, 0, 1}),
                             plat::Quat::euler(-90, 0, 0).rotate({0, 0, 1})));
        }
    }
}

TEST(Props, TheHighlightPulsesFromWhiteToGreenAndBackEveryTwoSeconds) {
    Props p;
    SceneObject& thing = p.w.create("door");
    auto& own = thing.add<plat::Renderer>();
    auto& child = p.w.create("handle", &thing).add<plat::Renderer>();
    auto& pulse = thing.add<obj_interactabl_anim>();
    p.w.step(1.0f / 60);
    // The object's own renderer and the one on its child are both collected, so the whole thing
    // pulses together.
    EXPECT_EQ(pulse.renderr.size(), 2u);
    const struct {
        float at;
        float red_blue; // green stays 1
    } cases[] = {{0.5f, 0.5f}, {1.0f, 0}, {1.5f, 0.5f}, {2.0f, 1}};
    float t = p.w.time();
    for (const auto& c : cases) {
        // Steps only the time still missing. From 1/60 s to 0.5 s that is 29 frames; the clock is
        // then read again, so rounding does not add up.
        p.seconds(c.at - t);
        t = p.w.time();
        // The exact colour is worked out from the real clock, while the table is matched within
        // 0.02, a little more than one frame of 1/60 s.
        const float want = 1 - plat::ping_pong(t, 1);
        EXPECT_NEAR(want, c.red_blue, 0.02f) << c.at;
        EXPECT_NEAR(own.color.r, want, 1e-4f) << c.at;
        EXPECT_NEAR(child.color.b, want, 1e-4f) << c.at;
        EXPECT_EQ(child.color.g, 1);
    }
}
