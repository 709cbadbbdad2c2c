// One live readout of the screens: the text, image or rectangle on the same object shows what the
// switches that are on ask for (health, ammunition, coins, the wave, kills, ping, the respawn wait).
// The switches are evaluated every frame in declaration order; when several write the same
// element, the later one wins.
#pragma once

#include "platform/core/component.h"
#include "platform/fwd.h"

#include <string>

class show_stats : public plat::Component {
public:
    // Configured; all off by default. showarmorbar, showmultiplier and show_distance draw nothing.
    bool showhealthbar = false;
    bool show_health_opacity = false;
    bool showhealthtext = false;
    bool show_cap = false;
    bool showammo = false;
    bool showammoicon = false;
    bool showammocon = false;
    bool showammoname = false;
    bool showmoney = false;
    bool showicon = false;
    bool showvectoricon = false;
    bool show_wavenumber = false;
    bool show_left = false;
    bool show_name = false;
    bool show_KD = false;
    bool show_kills = false;
    bool show_deaths = false;
    bool show_total_kills = false;
    bool show_total_deaths = false;
    bool show_kill_goal = false;
    bool show_ping = false;
    bool show_game_status = false;
    bool show_spawn_bar = false;
    bool show_spawn_time_text = false;
    bool showarmorbar = false;
    bool showmultiplier = false;
    bool show_distance = false;

    plat::Ref<plat::SceneObject> player;  // the local character this readout follows
    plat::Color t = plat::Color::white(); // tint of the low-health veil

    static constexpr float healthbar_width = 300; // UI pixels at full health

    void describe(plat::Fields& f) override;
    void on_update() override;

private:
    void player_readouts(const plat::SceneObject& me);
    void world_readouts();
    [[nodiscard]] plat::Text* text();
    [[nodiscard]] plat::Image* image();
    [[nodiscard]] plat::Rect* rect();
    void missing(const char* what);

    float bar_left_ = 0; // where the full bar starts: it shortens from the right
    bool bar_placed_ = false;
    std::string line_; // the text being built, kept so that a steady readout does not allocate
    bool said_missing_ = false;
    bool said_no_player_ = false;
};
