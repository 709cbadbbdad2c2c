// A pickup a player dropped, created on every peer through the network. Its owner's copy is thrown
// and falls; the other copies follow it and take the place where it comes to rest, which peers
// that join later hear too, so it lies in one place everywhere. The host decides who takes it and
// removes it for all. On a spawn point's own copy (no network identity) it does nothing.
#pragma once

#include "platform/core/component.h"
#include "platform/core/listeners.h"
#include "world/pickup_claim.h"

#include <optional>

class dropped_item : public plat::Component, public plat::NetStreamed {
public:
    static void operations(plat::Ops<dropped_item>& o);
    void on_fixed_update() override;
    void on_stream(plat::NetStream& s) override;

    // Networked: a drop every peer has, not a copy of this peer's own.
    [[nodiscard]] bool networked() const;
    // It came to rest, and lies where its owner's copy lies.
    [[nodiscard]] bool resting() const { return resting_; }
    // The local player takes it, if the host still has it for them.
    void claim(const pickup_claim& how);

    // Remote calls. To the host: a player asks for it.
    void take();
    // From the host to all: actor `taker` gets it (the host removes it right after).
    void taken_by(int taker);
    // From the owner to the others, buffered: where its copy came to rest.
    void landed(plat::Vec3 at, plat::Vec3 turn, float turn_w);

private:
    [[nodiscard]] bool mine() const;
    // A copy that is not the owner's goes where the owner's is; false (logged) for a bad place.
    bool put(plat::Vec3 at, plat::Quat q);
    void tell_where();
    bool resting_ = false; // it came to rest, and lies there on every peer
    bool was_mine_ = false;
    float still_ = 0;    // for how long the owner's copy kept still
    bool taken_ = false; // the host gave it away
    std::optional<pickup_claim> claim_;
};
