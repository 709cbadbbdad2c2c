// A connection from one peer to a room server. The network service talks through it and does
// not care what stands behind it: the in-process hub, or a socket to a real server.
#pragma once

#include "platform/net/types.h"

#include <cstdint>
#include <span>
#include <vector>

namespace plat {

class NetLink {
public:
    virtual ~NetLink() = default;
    // Queues a copy of an encoded message for the server. Reliable messages arrive once and in
    // order; unreliable ones may be lost but never overtake.
    virtual void send(std::span<const uint8_t> bytes, bool reliable) = 0;
    // Moves traffic that is due; called at the start and at the end of every frame.
    virtual void update() = 0;
    // The next message from the server that is due, in `out`, whose old storage the link may keep
    // for later messages; false when there is none.
    virtual bool receive(std::vector<uint8_t>& out) = 0;
    // Every message that is due, appended to `out` as the link keeps its bytes, without a copy.
    // They stay as they are until the link's next update() or lend(), even when the link is
    // destroyed before. False when this link does not lend: then its messages come through
    // receive(). Either way the receiver decodes them itself.
    virtual bool lend(std::vector<std::span<const uint8_t>>& /*out*/) { return false; }
    // False once the connection is gone, closed by the server or lost.
    [[nodiscard]] virtual bool open() const = 0;
    // A link of the same kind to the server at "HOST:PORT", where a server sent this peer; null
    // when this kind has only the one server, or the address cannot be used.
    [[nodiscard]] virtual std::unique_ptr<NetLink> open_to(const std::string& /*address*/) { return nullptr; }
    [[nodiscard]] virtual int rtt_ms() const = 0;
};

} // namespace plat
