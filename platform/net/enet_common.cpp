#include "platform/net/detail/enet_common.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <mutex>

namespace plat::enet {

const char* reason_text(uint32_t reason) {
    switch (static_cast<CloseReason>(reason)) {
    case CloseReason::none:
        return "no answer";
    case CloseReason::goodbye:
        return "goodbye";
    case CloseReason::server_full:
        return "the server is full";
    case CloseReason::wrong_version:
        return "this game version is not served here";
    case CloseReason::region_not_served:
        return "this region is not served here";
    case CloseReason::no_hello:
        return "no hello in time";
    case CloseReason::bad_messages:
        return "too many bad messages";
    case CloseReason::flooding:
        return "too many messages";
    case CloseReason::stopping:
        return "the server is stopping";
    case CloseReason::wrong_wire:
        return "this game speaks another wire version";
    case CloseReason::moved:
        return "the room is on another server";
    }
    return "an unknown reason";
}

void use() {
    static std::once_flag once;
    std::call_once(once, [] {
        if (enet_initialize() == 0) std::atexit(enet_deinitialize);
    });
}

bool parse_address(const std::string& text, ENetAddress& out, bool allow_any_port, std::string* error) {
    auto fail = [&](const std::string& why) {
        if (error) *error = "the address " + text + " " + why;
        return false;
    };
    const size_t colon = text.rfind(':');
    if (colon == std::string::npos || colon == 0) return fail("is not HOST:PORT");
    const std::string host = text.substr(0, colon), port = text.substr(colon + 1);
    // Five digits at most keep the number within 99999, so strtol cannot overflow; a sign or a
    // space is refused as well.
    if (port.empty() || port.size() > 5 ||
        !std::all_of(port.begin(), port.end(), [](unsigned char c) { return std::isdigit(c); }))
        return fail("has no port number");
    const long n = std::strtol(port.c_str(), nullptr, 10);
    if (n > 65535 || (n == 0 && !allow_any_port)) return fail("has a port outside 1..65535");
    // ENet must be running before it looks up a name.
    use();
    if (enet_address_set_host(&out, host.c_str()) != 0) return fail("names a host that cannot be found");
    out.port = static_cast<enet_uint16>(n);
    return true;
}

std::string address_text(const ENetAddress& a) {
    char ip[64] = "?";
    enet_address_get_host_ip(&a, ip, sizeof ip);
    return std::string(ip) + ":" + std::to_string(a.port);
}

void set_timeout(ENetPeer* peer, int timeout_ms) {
    // 5000 gives a window of 2500 to 5000 ms. The floor of 100 keeps both values above 0, which
    // ENet would read as its own defaults.
    const auto most = static_cast<enet_uint32>(std::max(timeout_ms, 100));
    enet_peer_timeout(peer, ENET_PEER_TIMEOUT_LIMIT, most / 2, most);
}

void keep_streams(ENetPeer* peer) {
    // ENet throws unreliable packets away while it judges the round trip to be growing, and wins
    // them back only one step per acknowledgement. A joiner's replay or a few slow frames would cost
    // the streams for hundreds of frames; they are paced by the game and the server's budgets.
    peer->packetThrottleDeceleration = 0;
    peer->packetThrottle = peer->packetThrottleLimit = ENET_PEER_PACKET_THROTTLE_SCALE;
}

} // namespace plat::enet
