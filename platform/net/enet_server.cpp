// The room server's logic behind ENet. Each peer has a guard that counts what it sends in the
// current second and how much of it was bad; the guard decides what reaches the room server, and
// when a peer is cut off. The room server's own refusals count as bad messages too.
//
// Relaying: at the end of each of the server's frames the room server hands over what it
// gathered for each peer, in batches that fit a datagram; the same bytes to several peers in a row
// become one ENet packet shared by them rather than one copy each.
#include "platform/net/enet_server.h"

#include "platform/net/detail/directory_rooms.h"
#include "platform/net/detail/enet_common.h"
#include "platform/net/message.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <unordered_map>

namespace plat {

namespace {
using Clock = std::chrono::steady_clock;
using enet::CloseReason;
// Connections beyond the limit are taken only to be told that the server is full.
constexpr size_t kSpareSlots = 4;
// Events served by one poll, so that a flood cannot hold the deadlines back.
constexpr int kEventsPerPoll = 4096;
// The longest region or game version a peer may name.
constexpr size_t kMaxName = 64;

// Comma-separated without spaces: "eu" and "us" give "eu,us".
std::string join(const std::vector<std::string>& v) {
    std::string out;
    for (const auto& s : v) out += (out.empty() ? "" : ",") + s;
    return out;
}
} // namespace

struct EnetServer::Impl {
    // One per ENet peer, from its connect event until its disconnect event. A guard that is
    // closing stays in the table meanwhile, but nothing more is taken from it or sent to it.
    struct Guard {
        ENetPeer* peer = nullptr;
        std::string address;
        // `since` is when the peer connected and measures the wait for a hello; `window` is when
        // the current second of counting began.
        Clock::time_point since, window;
        bool in_rooms = false; // the room server knows it
        bool hello = false;
        bool closing = false;
        int messages = 0; // in this window
        size_t bytes = 0;
        int dropped = 0;
        size_t dropped_bytes = 0;
        int flood_seconds = 0; // windows over budget, running
        int bad = 0;
    };

    explicit Impl(EnetServerSettings s)
        : settings(std::move(s)), rooms([this](RoomServer::PeerId p, std::span<const uint8_t> b,
                                               bool reliable) { to_peer(p, b, reliable); }) {
        rooms.set_limits(settings.limits);
        rooms.log().set_limit(10000);
        rooms.on_fault([this](RoomServer::PeerId p) {
            if (auto it = guards.find(p); it != guards.end()) ++it->second.bad;
        });
        // Once told where to go the peer is let go, after what was sent to it: a game that cannot
        // move hears why it was closed, and connects again.
        rooms.on_redirect([this](RoomServer::PeerId p) {
            auto it = guards.find(p);
            if (it == guards.end() || it->second.closing) return;
            it->second.closing = true;
            note(p, "let go to another server");
            enet_peer_disconnect_later(it->second.peer, static_cast<uint32_t>(CloseReason::moved));
        });
    }

    EnetServerSettings settings;
    RoomServer rooms;
    std::unique_ptr<RoomDirectory> directory;
    ENetHost* host = nullptr;
    std::unordered_map<RoomServer::PeerId, Guard> guards;
    RoomServer::PeerId next_id = 1;
    ENetPacket* last = nullptr; // what the room server sent last, while it may be sent again
    Clock::time_point frame_end = Clock::now();

    void note(const std::string& line) { rooms.log().write("server: " + line); }
    void note(RoomServer::PeerId p, const std::string& line) {
        note("peer " + std::to_string(p) + ": " + line);
    }

    // A count of 0 means no peer's queue took the packet, so it is still ours to free. Otherwise
    // ENet frees it with its last reference, and only the pointer is dropped.
    void release_last() {
        if (last && last->referenceCount == 0) enet_packet_destroy(last);
        last = nullptr;
    }

    // The room server's way out. A packet is reused when length, reliability and bytes all match
    // the previous one, so eight members getting the same message in a row share one packet with
    // up to eight references.
    void to_peer(RoomServer::PeerId p, std::span<const uint8_t> bytes, bool reliable) {
        auto it = guards.find(p);
        if (it == guards.end() || it->second.closing) return;
        const enet_uint32 flags = reliable ? ENET_PACKET_FLAG_RELIABLE : 0;
        const bool same = last && last->dataLength == bytes.size() &&
                          (last->flags & ENET_PACKET_FLAG_RELIABLE) == flags &&
                          std::memcmp(last->data, bytes.data(), bytes.size()) == 0;
        if (!same) {
            release_last();
            last = enet_packet_create(bytes.data(), bytes.size(), flags);
            if (!last)
                return note(p, "a message of " + std::to_string(bytes.size()) + " bytes could not be made");
        }
        // A refused send adds no reference, so release_last() still frees a packet that nobody
        // accepted.
        enet_peer_send(it->second.peer, reliable ? enet::kReliable : enet::kUnreliable, last);
    }

    void close(RoomServer::PeerId p, Guard& g, CloseReason why) {
        if (g.closing) return;
        note(p, "disconnected: " + std::string(enet::reason_text(static_cast<uint32_t>(why))));
        // Set before the room server is told: whatever it sends while removing the peer is then
        // stopped in to_peer().
        g.closing = true;
        // ENet reports the disconnect later, and the guard is erased then.
        enet_peer_disconnect(g.peer, static_cast<uint32_t>(why));
        if (g.in_rooms) rooms.disconnected(p);
        // Keeps disconnected() and stop() from reporting the same departure to the room server
        // again.
        g.in_rooms = false;
        release_last();
    }

    // Ends the guard's second when it is over: budget, flooding, forgiveness.
    void roll(RoomServer::PeerId p, Guard& g, Clock::time_point now) {
        const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(now - g.window).count();
        if (seconds < 1) return;
        const bool over = g.dropped > 0;
        if (over)
            note(p, "over its budget of " + std::to_string(settings.messages_per_second) + " messages and " +
                        std::to_string(settings.bytes_per_second) +
                        " bytes a second: " + std::to_string(g.dropped) + " dropped");
        // Dropping more than a whole budget means about twice the budget was sent. With 100
        // messages a second, 250 leave 150 dropped, and the peer is cut off at once.
        const bool twice = g.dropped > settings.messages_per_second ||
                           g.dropped_bytes > static_cast<size_t>(settings.bytes_per_second);
        // Counts overrun windows in a row. A window that ran for two seconds or more breaks the
        // row, so an overrun there starts again at 1, and a window within budget resets it to 0.
        g.flood_seconds = over && seconds == 1 ? g.flood_seconds + 1 : over ? 1 : 0;
        // One bad message is forgiven for each whole second: 5 become 2 after three seconds, and
        // never fewer than 0.
        g.bad = static_cast<int>(std::max<long long>(0, g.bad - seconds));
        g.window = now;
        g.messages = g.dropped = 0;
        g.bytes = g.dropped_bytes = 0;
        // Closing comes last, when the counters are already reset; callers check `closing` after
        // this returns.
        if (twice || g.flood_seconds >= 3) close(p, g, CloseReason::flooding);
    }

    void connected(ENetPeer* peer) {
        const RoomServer::PeerId p = next_id++;
        peer->data = reinterpret_cast<void*>(static_cast<uintptr_t>(p));
        Guard& g = guards[p];
        g.peer = peer;
        g.address = enet::address_text(peer->address);
        g.since = g.window = Clock::now();
        enet::set_timeout(peer, settings.timeout_ms);
        enet::keep_streams(peer);
        note(p, "connected from " + g.address);
        size_t live = 0;
        for (const auto& [id, other] : guards) live += other.closing ? 0 : 1;
        if (live > settings.max_peers) return close(p, g, CloseReason::server_full);
        g.in_rooms = true;
        rooms.connected(p);
    }

    void disconnected(ENetPeer* peer, uint32_t reason) {
        const auto p = static_cast<RoomServer::PeerId>(reinterpret_cast<uintptr_t>(peer->data));
        auto it = guards.find(p);
        if (it == guards.end()) return;
        if (!it->second.closing)
            note(p, reason == static_cast<uint32_t>(CloseReason::goodbye) ? "left" : "stopped answering");
        if (it->second.in_rooms) rooms.disconnected(p, reason == static_cast<uint32_t>(CloseReason::goodbye));
        guards.erase(it);
        peer->data = nullptr; // ENet hands the same peer out again
        release_last();
    }

    // A hello names what this server serves, or the peer is told why not.
    bool welcome(RoomServer::PeerId p, Guard& g, std::span<const uint8_t> bytes) {
        const std::optional<Message> m = decode(bytes);
        const auto* hello = m ? std::get_if<msg::Hello>(&*m) : nullptr;
        if (!hello) return true; // the room server says what is wrong with it
        if (hello->wire != kWireVersion) {
            note(p, "said hello with wire version " + std::to_string(hello->wire) + ", not " +
                        std::to_string(kWireVersion));
            close(p, g, CloseReason::wrong_wire);
            return false;
        }
        // Region and version name the partition of every room the peer makes, and go into log lines.
        const bool version_ok =
            settings.version.empty() ? hello->version.size() <= kMaxName : hello->version == settings.version;
        if (!version_ok) {
            note(p, "said hello with game version " + hello->version.substr(0, kMaxName) + ", not " +
                        (settings.version.empty() ? "a short one" : settings.version));
            close(p, g, CloseReason::wrong_version);
            return false;
        }
        const auto& regions = settings.regions;
        const bool region_ok =
            regions.empty() ? hello->region.size() <= kMaxName
                            : std::find(regions.begin(), regions.end(), hello->region) != regions.end();
        if (!region_ok) {
            note(p, "said hello for region " + hello->region.substr(0, kMaxName) + ", which is not served");
            close(p, g, CloseReason::region_not_served);
            return false;
        }
        g.hello = true;
        return true;
    }

    void received(ENetPeer* peer, const ENetPacket& packet) {
        const auto p = static_cast<RoomServer::PeerId>(reinterpret_cast<uintptr_t>(peer->data));
        auto it = guards.find(p);
        if (it == guards.end() || it->second.closing) return;
        Guard& g = it->second;
        // Rolled first, so that a message arriving in a new second counts against a fresh budget.
        // This may also close the peer for the second just ended.
        roll(p, g, Clock::now());
        if (g.closing) return;
        const size_t n = packet.dataLength;
        ++g.messages;
        g.bytes += n;
        // Dropped messages have been counted too, so once either budget is spent everything up to
        // the end of the window is dropped, however small.
        if (g.messages > settings.messages_per_second ||
            g.bytes > static_cast<size_t>(settings.bytes_per_second)) {
            ++g.dropped;
            g.dropped_bytes += n;
            return;
        }
        const std::span<const uint8_t> bytes(packet.data, n);
        if (n > settings.max_message) {
            note(p, "sent a message of " + std::to_string(n) + " bytes, over the limit of " +
                        std::to_string(settings.max_message));
            ++g.bad;
        } else if (g.hello || welcome(p, g, bytes)) {
            // The span points into the packet, which poll() destroys once this method returns.
            rooms.received(p, bytes);
            release_last();
        }
        // By now welcome() may have closed the peer, or the room server may have raised `bad`
        // through the fault callback. The guard is still there in either case, because closing
        // does not erase it.
        if (!g.closing && g.bad >= settings.max_bad) close(p, g, CloseReason::bad_messages);
    }

    // Ends the seconds of peers that have gone quiet, which received() would not do, and applies
    // the hello deadline. close() only marks guards, so the loop over the table stays valid.
    void sweep() {
        const auto now = Clock::now();
        for (auto& [p, g] : guards) {
            if (g.closing) continue;
            roll(p, g, now);
            if (!g.closing && !g.hello && now - g.since > std::chrono::milliseconds(settings.hello_ms))
                close(p, g, CloseReason::no_hello);
        }
    }
};

EnetServer::EnetServer(EnetServerSettings settings) : impl_(std::make_unique<Impl>(std::move(settings))) {}

EnetServer::~EnetServer() {
    stop();
}

bool EnetServer::start(std::string* error) {
    Impl& m = *impl_;
    if (m.host) return true;
    const EnetServerSettings& s = m.settings;
    ENetAddress at{};
    if (!enet::parse_address(s.bind + ":" + std::to_string(s.port), at, true, error)) return false;
    if (s.port < 0 || s.port > 65535) {
        if (error) *error = "the port " + std::to_string(s.port) + " is outside 0..65535";
        return false;
    }
    m.host = enet_host_create(&at, s.max_peers + kSpareSlots, enet::kChannels, 0, 0);
    if (!m.host) {
        if (error) *error = "cannot listen on " + s.bind + ":" + std::to_string(s.port);
        return false;
    }
    const size_t most = std::min(kMaxMessage, 4 * std::max<size_t>(s.max_message, 1));
    m.host->maximumPacketSize = most;
    m.host->maximumWaitingData = 2 * most;
    m.note("serving on " + enet::address_text(m.host->address) + " for game version " +
           (s.version.empty() ? "any" : s.version) + " in " +
           (s.regions.empty() ? "every region" : "regions " + join(s.regions)));
    if (!s.directory.address.empty()) {
        DirectorySettings d = s.directory;
        if (d.advertise.empty()) d.advertise = s.bind + ":" + std::to_string(m.host->address.port);
        d.version = s.version;
        d.regions = s.regions;
        m.note("sharing the directory at " + d.address + " as " + d.advertise);
        m.directory = std::make_unique<RoomDirectory>(m.rooms, std::move(d));
        m.rooms.set_places(m.directory.get());
    }
    return true;
}

void EnetServer::poll(int wait_ms) {
    Impl& m = *impl_;
    if (!m.host) return;
    const auto frame = std::chrono::milliseconds(std::max(m.settings.frame_ms, 0));
    const auto to_frame_end =
        std::chrono::duration_cast<std::chrono::milliseconds>(m.frame_end - Clock::now()).count();
    wait_ms = std::max(wait_ms, 0);
    if (frame.count() > 0) wait_ms = static_cast<int>(std::clamp<long long>(to_frame_end, 0, wait_ms));
    ENetEvent ev;
    int events = 0;
    for (int r = enet_host_service(m.host, &ev, static_cast<enet_uint32>(wait_ms));
         r > 0 && events < kEventsPerPoll; r = enet_host_service(m.host, &ev, 0), ++events) {
        switch (ev.type) {
        case ENET_EVENT_TYPE_CONNECT:
            m.connected(ev.peer);
            break;
        case ENET_EVENT_TYPE_DISCONNECT:
            m.disconnected(ev.peer, ev.data);
            break;
        case ENET_EVENT_TYPE_RECEIVE:
            m.received(ev.peer, *ev.packet);
            enet_packet_destroy(ev.packet);
            break;
        case ENET_EVENT_TYPE_NONE:
            break;
        }
    }
    // Seats not claimed in time are given up, which the room hears of.
    m.rooms.tick(std::chrono::duration<double>(Clock::now().time_since_epoch()).count());
    m.release_last();
    m.sweep();
    if (const auto now = Clock::now(); now >= m.frame_end) {
        m.rooms.flush();
        m.release_last();
        m.frame_end = now + frame;
    }
    if (m.directory) {
        m.directory->tick(); // answers claims, refreshes lobbies: sends of its own
        m.release_last();
    }
    enet_host_flush(m.host);
}

void EnetServer::stop() {
    Impl& m = *impl_;
    if (!m.host) return;
    m.directory.reset(); // out of the directory first, so that no game is sent here
    for (auto& [p, g] : m.guards) {
        if (g.closing) continue;
        g.closing = true;
        enet_peer_disconnect_now(g.peer, static_cast<uint32_t>(CloseReason::stopping));
    }
    for (auto& [p, g] : m.guards)
        if (g.in_rooms) m.rooms.disconnected(p);
    m.guards.clear();
    m.release_last();
    enet_host_destroy(m.host);
    m.host = nullptr;
    m.note("stopped");
}

bool EnetServer::running() const {
    return impl_->host != nullptr;
}

int EnetServer::port() const {
    return impl_->host ? impl_->host->address.port : 0;
}

size_t EnetServer::peer_count() const {
    size_t n = 0;
    // Peers being closed are left out, as in the check against the limit.
    for (const auto& [p, g] : impl_->guards) n += g.closing ? 0 : 1;
    return n;
}

const EnetServerSettings& EnetServer::settings() const {
    return impl_->settings;
}

RoomServer& EnetServer::rooms() {
    return impl_->rooms;
}

Log& EnetServer::log() {
    return impl_->rooms.log();
}

RoomDirectory* EnetServer::directory() {
    return impl_->directory.get();
}

} // namespace plat
