#include "flow/multiplayer_ui.h"

#include "platform/core/world.h"
#include "platform/net/net.h"

PLAT_COMPONENT(multiplayer_ui)

namespace {
constexpr const char* game_version = "1.0";
}

void multiplayer_ui::operations(plat::Ops<multiplayer_ui>& o) {
    // Bound to the panel's buttons in the level data.
    o("connect", &multiplayer_ui::connect)("change_region_to", &multiplayer_ui::change_region_to);
}

void multiplayer_ui::show_panels() {
    const bool in_lobby = world().service<plat::Net>().in_lobby();
    if (lobby) lobby->set_active(in_lobby);
    if (loadui) loadui->set_active(!in_lobby);
}

void multiplayer_ui::on_update() {
    show_panels();
    if (retry_due_ && world().time() - last_attempt_ >= retry_delay) connect();
}

void multiplayer_ui::connect() {
    retry_due_ = false;
    last_attempt_ = world().time();
    const auto names = plat::EnumNames<region_code>::names();
    const auto i = static_cast<size_t>(selected_region);
    if (i >= names.size()) return plat::log("multiplayer_ui: no region numbered " + std::to_string(i));
    world().service<plat::Net>().connect(names[i], game_version);
}

void multiplayer_ui::change_region_to(const std::string& str) {
    const auto names = plat::EnumNames<region_code>::names();
    size_t i = 0;
    while (i < names.size() && str != names[i]) ++i;
    if (i == names.size()) return plat::log("change_region_to: no region named \"" + str + "\"");
    selected_region = static_cast<region_code>(i);
    plat::Net& net = world().service<plat::Net>();
    // The lost connection that the disconnect announces brings us to the new region; without a
    // connection there is nothing to lose, so go there at once.
    if (net.state() == plat::NetState::disconnected)
        connect();
    else
        net.disconnect();
}

void multiplayer_ui::on_connection_lost() {
    if (world().time() - last_attempt_ >= retry_delay)
        connect();
    else
        retry_due_ = true;
}
