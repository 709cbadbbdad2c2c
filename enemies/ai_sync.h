// A wave zombie's state stream: its owner writes position, rotation, the animation "state" and
// its health; the other peers take them and ease the body toward the position. When this peer
// becomes the host, the zombie stands where it was last reported and its brain thinks here.
#pragma once

#include "platform/anim/animator.h"
#include "platform/core/component.h"
#include "platform/net/net.h"

class ai_sync : public plat::Component, public plat::NetStreamed, public plat::NetListener {
public:
    plat::Ref<plat::Animator> anim; // configured
    float sm = 0;                   // not used

    ai_sync() = default;
    ai_sync(const ai_sync& o) : Component(o), NetStreamed(o), NetListener(o), anim(o.anim), sm(o.sm) {}

    void describe(plat::Fields& f) override { f("anim", anim)("sm", sm); }
    void on_enable() override;
    void on_update() override;
    void on_stream(plat::NetStream& s) override;
    void on_host_changed(int new_host) override;

    static constexpr float follow = 0.8f; // of the remaining gap, per frame

private:
    plat::Vec3 targetpos;
};
