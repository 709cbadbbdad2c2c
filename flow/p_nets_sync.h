// Replication of a character: its owner's copy (tagged "Player") keeps the character's visible
// state in its record every frame and writes it as one JSON text into each state stream; every
// other copy reads each new text once, snaps to the first, then eases every frame toward the
// last position and rotation and takes the animation, health, aim offset and score from it.
#pragma once

#include "flow/stream_player.h"
#include "platform/anim/animator.h"
#include "platform/core/component.h"

#include <string>

class p_nets_sync : public plat::Component, public plat::NetStreamed {
public:
    stream_player player_data;
    plat::Ref<plat::Animator> anim; // configured
    float sm = 0;                   // configured: position easing of the copies, per second
    bool synced_at_start = false;
    std::string data_str;
    std::string player_name;
    float layer_weight = 0;

    // Beyond these a received value is no character's.
    static constexpr float max_coordinate = 100000;
    static constexpr float max_input = 100;
    static constexpr float max_health = 1000000;
    static constexpr int max_count = 1000000;

    void describe(plat::Fields& f) override { f("anim", anim)("sm", sm); }
    static void operations(plat::Ops<p_nets_sync>& o);
    void on_update() override;
    void on_stream(plat::NetStream& s) override;

    // Moves the owner's character to a match spawn point; in every case it counts as alive.
    void setposition();

private:
    void write_record();
    bool read_record();
    void apply_record();
    std::string refused_;    // the last text refused, so that it is told once
    std::string read_;       // the last text read ...
    bool readable_ = false;  // ... and whether it was a character's
    stream_player incoming_; // the record being read
};
