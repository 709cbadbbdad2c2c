// The main menu's multiplayer panel: connects to the chosen region and shows the connecting panel
// until the lobby is joined, then the lobby panel with the room list.
#pragma once

#include "platform/core/component.h"
#include "platform/core/listeners.h"

#include <cstdint>
#include <string>

enum class region_code : int32_t {
    eu = 0,
    us = 1,
    asia = 2,
    jp = 3,
    none = 4,
    au = 5,
    usw = 6,
    sa = 7,
    cae = 8,
    kr = 9,
    in = 10,
    ru = 11,
    rue = 12,
};
PLAT_ENUM_NAMES(region_code, "eu", "us", "asia", "jp", "none", "au", "usw", "sa", "cae", "kr", "in", "ru",
                "rue")

class multiplayer_ui : public plat::Component, public plat::NetListener {
public:
    plat::Ref<plat::SceneObject> loadui;           // configured: the connecting panel
    plat::Ref<plat::SceneObject> lobby;            // configured: the lobby panel
    region_code selected_region = region_code::eu; // may be configured

    // Seconds between two failed connection attempts, so that a region without a server is not
    // asked again on every frame.
    static constexpr float retry_delay = 1.0f;

    void describe(plat::Fields& f) override {
        f("loadui", loadui)("lobby", lobby)("selected_region", selected_region);
    }
    static void operations(plat::Ops<multiplayer_ui>& o);
    void on_update() override;
    void on_disable() override { retry_due_ = false; }
    void on_connection_lost() override;
    // A connection that got through may be retried at once when it goes.
    void on_connected_to_master() override { last_attempt_ = -retry_delay; }
    void on_joined_lobby() override { show_panels(); }

    void connect();
    // Selects the region named exactly `str` and reconnects there; an unknown name changes nothing.
    void change_region_to(const std::string& str);

private:
    void show_panels();
    float last_attempt_ = -retry_delay;
    bool retry_due_ = false;
};
