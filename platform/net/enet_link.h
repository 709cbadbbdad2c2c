// The socket backend of the network service: a link over UDP (ENet) to the room server program,
// holdout-server. Connecting takes a round trip; what the service sends meanwhile waits in the
// link and goes out in order once the server has answered. A server that stops answering closes
// the link within the time-out; a server that closes it says why, and the link logs the reason.
//
//     plat::RegionAddresses regions;
//     plat::read_regions("data/regions.json", regions, &error);
//     world.service<plat::Net>().set_link_factory(plat::enet_links(regions));
#pragma once

#include "platform/core/log.h"
#include "platform/net/link.h"

#include <map>
#include <memory>
#include <string>

namespace plat {

inline constexpr int kDefaultServerPort = 40440;
// A peer that stops answering is given up after this long, on either side.
inline constexpr int kNetTimeoutMs = 5000;

// Faults a test puts on links, shared by every link made with it: while `cut`, nothing leaves (it
// waits to be sent again) and whatever arrives is thrown away, as in a tunnel; a link cut for
// longer than its time-out closes as if the server had stopped answering.
struct LinkFaults {
    bool cut = false;
};

class EnetLink : public NetLink {
public:
    // Starts connecting to "HOST:PORT". Lines about the connection go to `log` (may be null).
    // When the address cannot be used, the link is closed from the start.
    explicit EnetLink(const std::string& address, Log* log = nullptr, int timeout_ms = kNetTimeoutMs);
    EnetLink(const EnetLink&) = delete;
    EnetLink& operator=(const EnetLink&) = delete;
    // Says goodbye to the server.
    ~EnetLink() override;

    void send(std::span<const uint8_t> bytes, bool reliable) override;
    void update() override;
    bool receive(std::vector<uint8_t>& out) override;
    [[nodiscard]] bool open() const override;
    // Another link with the same log, time-out and faults.
    [[nodiscard]] std::unique_ptr<NetLink> open_to(const std::string& address) override;
    // ENet's own measure of the round trip; 0 until connected.
    [[nodiscard]] int rtt_ms() const override;

    // The server has answered and messages flow.
    [[nodiscard]] bool connected() const;
    // Why the link closed ("" while open): the server's reason, "no answer", or the local cause.
    [[nodiscard]] const std::string& closed_because() const;
    // Drops the connection without a word to the server, as a game that is killed does.
    void vanish();
    // From now on this link suffers these faults (null: none).
    void set_faults(std::shared_ptr<const LinkFaults> f);
    // What has arrived so far: the messages' own bytes, and everything on the wire (ENet's
    // headers, acknowledgements and pings too).
    [[nodiscard]] uint64_t bytes_received() const;
    [[nodiscard]] uint64_t wire_bytes_received() const;
    // The same the other way, and the datagrams each way (IP and UDP headers are not counted in
    // the wire bytes).
    [[nodiscard]] uint64_t wire_bytes_sent() const;
    [[nodiscard]] uint64_t datagrams_received() const;
    [[nodiscard]] uint64_t datagrams_sent() const;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

// Region names to "HOST:PORT".
using RegionAddresses = std::map<std::string, std::string>;

// Reads a region file: {"regions":[{"name":"eu","address":"127.0.0.1:40440"},...]}. All or
// nothing: false with `error` naming the file and what is wrong.
bool read_regions(const std::string& path, RegionAddresses& out, std::string* error);

// Links to the server of the world's region, or to `server` for every region when it is set.
// A region without a server, or an address that cannot be used, gives no link (and a log line).
[[nodiscard]] LinkFactory enet_links(RegionAddresses regions, std::string server = {});
// The same, for tests: every link suffers `faults` and gives up on silence after `timeout_ms`.
[[nodiscard]] LinkFactory enet_links(RegionAddresses regions, std::string server,
                                     std::shared_ptr<const LinkFaults> faults, int timeout_ms);

} // namespace plat
