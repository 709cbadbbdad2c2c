// The survival director: numbers the waves, creates each wave's zombies one by one at the level's
// zombie spawn points on the host peer, and rests between waves with the upgrade button shown.
// The host streams the counters on the object's identity: the guests show them, and a new host
// goes on from the last it received.
#pragma once

#include "platform/core/component.h"
#include "platform/core/listeners.h"

#include <vector>

class wave_mng : public plat::Component, public plat::NetStreamed {
public:
    static inline plat::Instance<wave_mng> ins;

    int wave = 0;
    std::vector<plat::Ref<plat::SceneObject>> s_p; // configured: zombie spawn points
    int zombie_count = 0;
    int spawned = 0;
    int alive = 0; // not used
    int left = 0;
    int zombie_per_wave = 0; // configured
    bool rest_active = false;
    float rest_time = 0;
    plat::Ref<plat::SceneObject> upgrade_button; // configured
    std::vector<plat::Ref<plat::SceneObject>> waypoints;

    void describe(plat::Fields& f) override;
    static void operations(plat::Ops<wave_mng>& o);
    void on_create() override { ins = this; }
    void on_enable() override { wave_changed(); }
    void on_update() override;
    void on_stream(plat::NetStream& s) override;

    void wave_changed();
    void One_died();

    // The zombie was created by these waves (so its death counts toward them).
    [[nodiscard]] bool made(const plat::SceneObject& zombie) const;
    // A zombie the last host made: its death counts here now.
    void adopt(plat::SceneObject& zombie);
    [[nodiscard]] float spawn_timer() const { return timer; }

    static constexpr float spawn_interval = 8;
    static constexpr float rest_length = 20;
    static constexpr int last_early_wave = 5;  // waves up to this one use the weaker zombie
    static constexpr int most_waves = 1000000; // what a stream may say, no more

private:
    void spawn_one();
    float timer = 0;
    std::vector<plat::Ref<plat::SceneObject>> made_;
    bool said_no_points_ = false;
    int announced_ = 0; // the wave whose beginning the log has told
};
