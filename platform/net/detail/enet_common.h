// What the ENet link and the ENet server share, and the only place besides them that sees ENet.
//
// Two channels: 0 carries reliable messages, 1 unreliable sequenced ones (streams). A packet
// holds exactly the bytes of message.h: one message, or from the server a batch of them. When the server
// closes a connection it says why in the disconnect's data word (CloseReason); a client that leaves says
// goodbye.
#pragma once

#include <enet/enet.h>

#include <cstdint>
#include <string>

namespace plat::enet {

inline constexpr uint8_t kReliable = 0;
inline constexpr uint8_t kUnreliable = 1;
inline constexpr size_t kChannels = 2;

enum class CloseReason : uint32_t {
    none = 0, // the peer stopped answering (or never did)
    goodbye = 1,
    server_full = 2,
    wrong_version = 3,
    region_not_served = 4,
    no_hello = 5,
    bad_messages = 6,
    flooding = 7,
    stopping = 8,
    wrong_wire = 9,
    moved = 10, // sent to another server
};

[[nodiscard]] const char* reason_text(uint32_t reason);

// ENet is set up once per process, before the first host.
void use();

// "HOST:PORT" (a name or an IPv4 address); `allow_any_port` lets the port be 0. False with `error`.
bool parse_address(const std::string& text, ENetAddress& out, bool allow_any_port, std::string* error);
[[nodiscard]] std::string address_text(const ENetAddress& a);

// A peer that stops acknowledging is given up after at most `timeout_ms`, at least half of it.
void set_timeout(ENetPeer* peer, int timeout_ms);
// Once connected (the handshake compares the throttle's settings): streams are never dropped by
// the transport's own throttle.
void keep_streams(ENetPeer* peer);

} // namespace plat::enet
