// The client end of the socket backend. Everything happens in update(): ENet's events are taken
// as they come, messages that waited for the handshake go out, and everything queued is flushed,
// so a frame's messages leave together at the end of the frame.
#include "platform/net/enet_link.h"

#include "platform/core/world.h"
#include "platform/json/json.h"
#include "platform/net/detail/enet_common.h"
#include "platform/net/message.h"

#include <chrono>
#include <deque>
#include <fstream>
#include <set>
#include <sstream>

namespace plat {

namespace {
// What may wait for the handshake: the service sends a hello and little else before it.
constexpr size_t kMaxWaiting = 256;
} // namespace

struct EnetLink::Impl {
    Log* log = nullptr;
    std::string address;
    ENetHost* host = nullptr;
    ENetPeer* peer = nullptr;
    bool connected = false;
    std::string closed_because;
    std::deque<std::pair<std::vector<uint8_t>, bool>> waiting; // sent before the handshake
    std::deque<std::vector<uint8_t>> inbox;
    uint64_t received = 0;
    int timeout_ms = kNetTimeoutMs;
    std::shared_ptr<const LinkFaults> faults;
    std::chrono::steady_clock::time_point cut_since{};
    bool was_cut = false;

    // True while cut: what came in is thrown away unread, and what is sent waits in ENet's queues
    // as it would for a resend.
    bool cut() {
        if (!faults || !faults->cut) {
            was_cut = false;
            return false;
        }
        const auto now = std::chrono::steady_clock::now();
        if (!was_cut) cut_since = now;
        was_cut = true;
        uint8_t scratch[2048];
        ENetBuffer b{};
        b.data = scratch;
        b.dataLength = sizeof scratch;
        ENetAddress from{};
        while (enet_socket_receive(host->socket, &from, &b, 1) > 0) {}
        if (peer && now - cut_since > std::chrono::milliseconds(timeout_ms)) {
            note("the server at " + address + " stopped answering");
            enet_peer_reset(peer);
            close("no answer");
        }
        return true;
    }

    void note(const std::string& line) const {
        if (log) log->write("net: " + line);
    }
    void close(const std::string& why) {
        if (!closed_because.empty()) return;
        closed_because = why;
        connected = false;
        peer = nullptr;
        waiting.clear();
    }
    void put(std::span<const uint8_t> bytes, bool reliable) {
        ENetPacket* p =
            enet_packet_create(bytes.data(), bytes.size(), reliable ? ENET_PACKET_FLAG_RELIABLE : 0);
        if (!p) return note("a message of " + std::to_string(bytes.size()) + " bytes could not be made");
        if (enet_peer_send(peer, reliable ? enet::kReliable : enet::kUnreliable, p) != 0)
            enet_packet_destroy(p);
    }
    void handle(ENetEvent& ev) {
        switch (ev.type) {
        case ENET_EVENT_TYPE_CONNECT:
            connected = true;
            enet::keep_streams(peer);
            note("connected to the server at " + address);
            for (auto& [bytes, reliable] : waiting) put(bytes, reliable);
            waiting.clear();
            break;
        case ENET_EVENT_TYPE_RECEIVE:
            inbox.emplace_back(ev.packet->data, ev.packet->data + ev.packet->dataLength);
            received += ev.packet->dataLength;
            enet_packet_destroy(ev.packet);
            break;
        case ENET_EVENT_TYPE_DISCONNECT: {
            const std::string why = enet::reason_text(ev.data);
            if (!connected)
                note("the server at " + address + " did not answer");
            else if (ev.data == 0)
                note("the server at " + address + " stopped answering");
            else
                note("the server at " + address + " closed the connection: " + why);
            close(why);
            break;
        }
        case ENET_EVENT_TYPE_NONE:
            break;
        }
    }
};

EnetLink::EnetLink(const std::string& address, Log* log, int timeout_ms) : impl_(std::make_unique<Impl>()) {
    Impl& m = *impl_;
    m.log = log;
    m.address = address;
    m.timeout_ms = timeout_ms;
    ENetAddress to{};
    std::string error;
    if (!enet::parse_address(address, to, false, &error)) {
        m.note("cannot connect: " + error);
        m.close(error);
        return;
    }
    m.host = enet_host_create(nullptr, 1, enet::kChannels, 0, 0);
    if (m.host) {
        m.host->maximumPacketSize = kMaxMessage;
        m.host->maximumWaitingData = 2 * kMaxMessage;
        m.peer = enet_host_connect(m.host, &to, enet::kChannels, 0);
    }
    if (!m.peer) {
        m.note("cannot connect to " + address + ": no socket");
        m.close("no socket");
        return;
    }
    enet::set_timeout(m.peer, timeout_ms);
    m.note("connecting to the server at " + address);
    enet_host_flush(m.host);
}

EnetLink::~EnetLink() {
    Impl& m = *impl_;
    // The immediate form sends the goodbye without waiting for an acknowledgement; the host is
    // destroyed right after and could not receive one.
    if (m.peer) enet_peer_disconnect_now(m.peer, static_cast<uint32_t>(enet::CloseReason::goodbye));
    if (m.host) enet_host_destroy(m.host);
}

void EnetLink::send(std::span<const uint8_t> bytes, bool reliable) {
    Impl& m = *impl_;
    // On a closed link messages vanish silently; open() tells the caller.
    if (!m.peer) return;
    if (m.connected) return m.put(bytes, reliable);
    if (m.waiting.size() >= kMaxWaiting)
        return m.note("too much to send before the server answered: dropped");
    // The span belongs to the caller, so a message that has to wait is copied. When the queue is
    // full the newest message is the one dropped, and those already waiting keep their places.
    m.waiting.emplace_back(std::vector<uint8_t>(bytes.begin(), bytes.end()), reliable);
}

void EnetLink::update() {
    Impl& m = *impl_;
    if (!m.host || m.cut()) return;
    ENetEvent ev;
    while (m.peer && enet_host_service(m.host, &ev, 0) > 0) m.handle(ev);
    enet_host_flush(m.host);
}

bool EnetLink::receive(std::vector<uint8_t>& out) {
    Impl& m = *impl_;
    if (m.inbox.empty()) return false;
    out = std::move(m.inbox.front());
    m.inbox.pop_front();
    return true;
}

bool EnetLink::open() const {
    return impl_->peer != nullptr;
}

std::unique_ptr<NetLink> EnetLink::open_to(const std::string& address) {
    auto link = std::make_unique<EnetLink>(address, impl_->log, impl_->timeout_ms);
    if (!link->open()) return nullptr;
    link->set_faults(impl_->faults);
    return link;
}

int EnetLink::rtt_ms() const {
    // Reading through `peer` needs no check of its own, since close() clears `connected` along
    // with it.
    return impl_->connected ? static_cast<int>(impl_->peer->roundTripTime) : 0;
}

bool EnetLink::connected() const {
    return impl_->connected;
}

const std::string& EnetLink::closed_because() const {
    return impl_->closed_because;
}

void EnetLink::vanish() {
    Impl& m = *impl_;
    if (!m.peer) return;
    // A reset tells the other end nothing and raises no event here, so the link is closed by hand.
    // The server notices only when its own time-out runs out.
    enet_peer_reset(m.peer);
    m.close("vanished");
}

void EnetLink::set_faults(std::shared_ptr<const LinkFaults> f) {
    impl_->faults = std::move(f);
}

uint64_t EnetLink::bytes_received() const {
    return impl_->received;
}

uint64_t EnetLink::wire_bytes_received() const {
    return impl_->host ? impl_->host->totalReceivedData : 0;
}

uint64_t EnetLink::wire_bytes_sent() const {
    return impl_->host ? impl_->host->totalSentData : 0;
}

uint64_t EnetLink::datagrams_received() const {
    return impl_->host ? impl_->host->totalReceivedPackets : 0;
}

uint64_t EnetLink::datagrams_sent() const {
    return impl_->host ? impl_->host->totalSentPackets : 0;
}

// ---------------------------------------------------------------------------------------------
// Regions

namespace {
struct region_entry {
    std::string name, address;
    void describe(Fields& f) { f("name", name)("address", address); }
};
struct region_file {
    std::vector<region_entry> regions;
    void describe(Fields& f) { f("regions", regions); }
};
} // namespace

bool read_regions(const std::string& path, RegionAddresses& out, std::string* error) {
    auto fail = [&](const std::string& why) {
        if (error) *error = path + ": " + why;
        return false;
    };
    std::ifstream in(path, std::ios::binary);
    if (!in) return fail("cannot be read");
    std::stringstream text;
    text << in.rdbuf();
    region_file file;
    std::string why;
    if (!json::read(text.str(), file, &why)) return fail(why);
    // Filled on the side and moved to `out` only at the end, so a bad entry leaves the caller's
    // map as it was.
    RegionAddresses regions;
    for (const region_entry& r : file.regions) {
        if (r.name.empty()) return fail("a region without a name");
        // Only the colon is checked here; the port and the host name are judged when a link is
        // made to the address.
        if (r.address.find(':') == std::string::npos)
            return fail("the region " + r.name + " has no HOST:PORT address");
        if (!regions.emplace(r.name, r.address).second)
            return fail("the region " + r.name + " is listed twice");
    }
    out = std::move(regions);
    return true;
}

LinkFactory enet_links(RegionAddresses regions, std::string server) {
    return enet_links(std::move(regions), std::move(server), nullptr, kNetTimeoutMs);
}

LinkFactory enet_links(RegionAddresses regions, std::string server, std::shared_ptr<const LinkFaults> faults,
                       int timeout_ms) {
    return [regions = std::move(regions), server = std::move(server), faults = std::move(faults),
            timeout_ms](World& w, const std::string& region) -> std::unique_ptr<NetLink> {
        std::string address = server;
        if (address.empty()) {
            const auto it = regions.find(region);
            if (it == regions.end()) {
                w.log().write("net: no server is listed for region " + region);
                return nullptr;
            }
            address = it->second;
        }
        auto link = std::make_unique<EnetLink>(address, &w.log(), timeout_ms);
        if (!link->open()) return nullptr;
        link->set_faults(faults);
        return link;
    };
}

} // namespace plat
