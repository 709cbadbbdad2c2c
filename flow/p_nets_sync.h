// Replication of a character: its owner's copy (tagged "Player") writes the character's visible
// state as one JSON text into its state stream every frame; every other copy reads the last text,
// snaps to the first, then eases toward each new position and rotation and takes the animation,
// health, aim offset and score from it.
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
    std::string refused_; // the last text refused, so that it is told once
};
