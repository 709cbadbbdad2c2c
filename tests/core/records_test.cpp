// What a component type's record knows, from a header that needs nothing but component.h.
#include "platform/core/component.h"
#include "platform/core/registry.h"

#include <gtest/gtest.h>

using namespace plat;

namespace {
class alone_part : public Component, public TriggerListener, public NetListener {
public:
    static inline Instance<alone_part> ins;
    Ref<SceneObject> target;
    void describe(Fields& f) override { f("target", target); }
    void on_update() override {}
    void on_trigger_enter(Collider&) override {}
    [[nodiscard]] alone_part* self() const { return get<alone_part>(); }
};
PLAT_COMPONENT(alone_part)

class idle_part : public Component {};
PLAT_COMPONENT(idle_part)
} // namespace

TEST(Records, ATypeKnowsItsListenersAndThePerFrameCallsItOverrides) {
    const ComponentType* a = Registry::find("alone_part");
    const ComponentType* i = Registry::find("idle_part");
    ASSERT_NE(a, nullptr);
    ASSERT_NE(i, nullptr);
    EXPECT_EQ(a->calls, per_frame::update);
    EXPECT_EQ(i->calls, 0);
    EXPECT_TRUE(a->listens(Listens::trigger));
    EXPECT_TRUE(a->listens(Listens::net));
    EXPECT_FALSE(a->listens(Listens::collision));
    for (int k = 0; k < kListenerKinds; ++k) EXPECT_FALSE(i->listens(static_cast<Listens>(k)));
    // The recorded cast lands on the listener inside the object, not at its start.
    alone_part p;
    EXPECT_EQ(alone_part::ins.get(), nullptr); // outside any world
    EXPECT_EQ(listener_of<NetListener>(nullptr), nullptr);
    EXPECT_NE(a->listeners[static_cast<int>(Listens::net)](&p), nullptr);
    EXPECT_EQ(a->listeners[static_cast<int>(Listens::net)](&p), static_cast<NetListener*>(&p));
}
