#include "platform/net/hub.h"

#include "platform/core/world.h"
#include "platform/net/link.h"
#include "platform/net/net.h"
#include "platform/net/room_server.h"

#include <algorithm>
#include <map>
#include <random>
#include <span>

namespace plat {
namespace detail {

// What the server sent, as the hub keeps it once for every peer it goes to (the room server
// batches per peer, so that is mostly one). Each peer reads it itself, as it would off a socket.
struct Packet {
    std::vector<uint8_t> bytes;
    uint32_t refs = 0; // queues and lenders holding it
};

// Packets in the order sent: a ring of references, whose size is a power of two.
class PacketQueue {
public:
    struct Slot {
        double ready_at = 0;
        Packet* packet = nullptr;
    };
    [[nodiscard]] bool empty() const { return count_ == 0; }
    [[nodiscard]] size_t size() const { return count_; }
    [[nodiscard]] Slot& front() { return slots_[head_]; }
    [[nodiscard]] Slot& at(size_t i) { return slots_[(head_ + i) & (slots_.size() - 1)]; }
    void pop() {
        head_ = (head_ + 1) & (slots_.size() - 1);
        --count_;
    }
    void push(double ready_at, Packet* p) {
        if (count_ == slots_.size()) grow();
        slots_[(head_ + count_) & (slots_.size() - 1)] = {ready_at, p};
        ++count_;
    }
    // In order of readiness, after those due at the same time: a held-back packet is passed.
    void insert(double ready_at, Packet* p) {
        push(ready_at, p);
        for (size_t i = count_ - 1; i > 0 && at(i - 1).ready_at > ready_at; --i) std::swap(at(i - 1), at(i));
    }

private:
    void grow() {
        std::vector<Slot> bigger(std::max<size_t>(16, 2 * slots_.size()));
        for (size_t i = 0; i < count_; ++i) bigger[i] = at(i);
        slots_ = std::move(bigger);
        head_ = 0;
    }
    std::vector<Slot> slots_;
    size_t head_ = 0;
    size_t count_ = 0;
};

struct HubSettings {
    float delay_ms = 0;
    float loss = 0;
    float reorder = 0, duplicate = 0; // of unreliable messages
    [[nodiscard]] bool faulty() const { return delay_ms > 0 || loss > 0 || reorder > 0 || duplicate > 0; }
    [[nodiscard]] double hold_back() const { return std::max(2.0 * delay_ms, 20.0) / 1000.0; }
};

struct HubPeer {
    World* world = nullptr;
    const HubSettings* settings = nullptr; // the world's, kept where set_delay and set_loss write
    PacketQueue inbox;
    double last_ready = 0;
    bool closed = false;
};

struct HubCore {
    explicit HubCore(uint64_t seed)
        : server([this](RoomServer::PeerId p, std::span<const uint8_t> b, bool r) {
              const RoomServer::PeerId one[] = {p};
              to_peers(one, b, r);
          }),
          rng(seed) {}
    HubCore(const HubCore&) = delete;
    HubCore& operator=(const HubCore&) = delete;

    RoomServer server;
    std::mt19937_64 rng;
    std::vector<std::unique_ptr<HubPeer>> peers{1}; // by id; null when gone (ids are not reused)
    std::map<const World*, HubSettings> settings;
    RoomServer::PeerId next_peer = 1;
    bool gone = false;                            // the hub was destroyed
    std::vector<std::unique_ptr<Packet>> packets; // every packet made; they are used again
    std::vector<Packet*> free_packets;
    // Lent by links since destroyed: free once a frame has passed, since the world that was
    // reading them may still be.
    std::vector<Packet*> orphans;

    double roll() { return static_cast<double>(rng() >> 11) * 0x1.0p-53; }

    [[nodiscard]] HubPeer* peer(RoomServer::PeerId p) const {
        return p < peers.size() ? peers[p].get() : nullptr;
    }

    Packet* make(std::span<const uint8_t> bytes) {
        if (free_packets.empty()) {
            packets.push_back(std::make_unique<Packet>());
            free_packets.push_back(packets.back().get());
        }
        Packet* p = free_packets.back();
        free_packets.pop_back();
        p->bytes.assign(bytes.begin(), bytes.end());
        p->refs = 0;
        return p;
    }
    void release(Packet* p) {
        if (--p->refs == 0) free_packets.push_back(p);
    }
    void release_orphans() {
        for (Packet* p : orphans) release(p);
        orphans.clear();
    }
    void clear(PacketQueue& q) {
        for (; !q.empty(); q.pop()) release(q.front().packet);
    }

    // When a message sent now on this peer's link is due; `lost` for a dropped unreliable one.
    double due(const HubPeer& peer, bool reliable, bool& lost) {
        const HubSettings& s = *peer.settings;
        double t = peer.world->clock().unscaled_time + s.delay_ms / 1000.0;
        lost = false;
        if (s.loss <= 0) return t;
        if (!reliable) {
            lost = roll() < s.loss;
            return t;
        }
        for (int resend = 0; resend < 8 && roll() < s.loss; ++resend)
            t += std::max(2.0 * s.delay_ms, 20.0) / 1000.0;
        return t;
    }

    void push(HubPeer& peer, double t, Packet* p) {
        t = std::max(t, peer.last_ready); // nothing overtakes
        peer.last_ready = t;
        ++p->refs;
        peer.inbox.insert(t, p); // behind what is due as soon, before what was held back
    }
    // An unreliable message into a queue whose messages are due in order from `last`: maybe held
    // back (later ones pass it), maybe twice.
    void push_unreliable(PacketQueue& q, double& last, const HubSettings& s, double t, Packet* p) {
        t = std::max(t, last);
        const bool held = s.reorder > 0 && roll() < s.reorder;
        const int copies = s.duplicate > 0 && roll() < s.duplicate ? 2 : 1;
        for (int c = 0; c < copies; ++c) {
            ++p->refs;
            if (held && c == 0) {
                q.insert(t + s.hold_back(), p);
            } else {
                last = t;
                q.insert(t, p);
            }
        }
    }

    // The same bytes to each of these peers, kept once.
    void to_peers(std::span<const RoomServer::PeerId> ps, std::span<const uint8_t> bytes, bool reliable) {
        if (gone) return;
        Packet* packet = nullptr; // made for the first peer that gets it
        for (RoomServer::PeerId p : ps) {
            HubPeer* to = peer(p);
            if (!to || to->closed) continue;
            // Without delay or loss it is due as soon as the last one: no need to read the clock.
            double t = to->last_ready;
            if (to->settings->faulty()) {
                bool lost = false;
                t = due(*to, reliable, lost);
                if (lost) continue;
            }
            if (!packet) packet = make(bytes);
            if (!reliable && to->settings->faulty())
                push_unreliable(to->inbox, to->last_ready, *to->settings, t, packet);
            else
                push(*to, t, packet);
        }
    }

    HubPeer* open_peer(const World& w, RoomServer::PeerId* id = nullptr) {
        for (RoomServer::PeerId pid = 0; pid < peers.size(); ++pid)
            if (HubPeer* peer = peers[pid].get(); peer && peer->world == &w && !peer->closed) {
                if (id) *id = pid;
                return peer;
            }
        return nullptr;
    }
};

} // namespace detail

namespace {

class HubLink : public NetLink {
public:
    HubLink(std::shared_ptr<detail::HubCore> core, World& w) : core_(std::move(core)), world_(w) {
        id_ = core_->next_peer++;
        core_->peers.resize(id_ + 1);
        core_->peers[id_] = std::make_unique<detail::HubPeer>();
        peer_ = core_->peers[id_].get();
        peer_->world = &w;
        peer_->settings = &core_->settings[&w];
        if (!core_->gone) core_->server.connected(id_);
    }
    ~HubLink() override {
        const bool was_open = !peer_->closed;
        core_->clear(peer_->inbox);
        core_->clear(out_);
        core_->orphans.insert(core_->orphans.end(), lent_.begin(), lent_.end());
        core_->peers[id_].reset();
        if (was_open && !core_->gone) core_->server.disconnected(id_, true); // closed on purpose
    }

    void send(std::span<const uint8_t> bytes, bool reliable) override {
        if (!open()) return;
        bool lost = false;
        double t = core_->due(*peer_, reliable, lost);
        if (lost) return;
        detail::Packet* p = nullptr;
        if (!reliable && peer_->settings->faulty()) {
            p = core_->make(bytes);
            core_->push_unreliable(out_, last_out_, *peer_->settings, t, p);
            return flush();
        }
        t = std::max(t, last_out_);
        last_out_ = t;
        if (out_.empty() && t <= now()) return core_->server.received(id_, bytes); // due at once
        p = core_->make(bytes);
        ++p->refs;
        out_.insert(t, p);
        flush();
    }
    void update() override {
        give_back();
        core_->release_orphans();
        if (!core_->gone) core_->server.tick(now()); // the hub's time is its worlds'
        flush();
        // What the server gathered for every peer goes out whenever a peer's frame starts or
        // ends: the hub's notion of the server's frame.
        if (!core_->gone) core_->server.flush();
    }
    bool receive(std::vector<uint8_t>& out) override {
        if (!open()) return false;
        detail::PacketQueue& in = peer_->inbox;
        if (in.empty() || in.front().ready_at > now()) return false;
        detail::Packet* p = in.front().packet;
        in.pop();
        out.assign(p->bytes.begin(), p->bytes.end());
        core_->release(p);
        return true;
    }
    bool lend(std::vector<std::span<const uint8_t>>& out) override {
        give_back();
        if (!open()) return true;
        detail::PacketQueue& in = peer_->inbox;
        const double t = now();
        for (; !in.empty() && in.front().ready_at <= t; in.pop()) {
            detail::Packet* p = in.front().packet;
            lent_.push_back(p); // the queue's hold passes to the lender
            out.emplace_back(p->bytes);
        }
        return true;
    }
    [[nodiscard]] bool open() const override { return !core_->gone && !peer_->closed; }
    [[nodiscard]] int rtt_ms() const override { return static_cast<int>(2 * peer_->settings->delay_ms); }

private:
    [[nodiscard]] double now() const { return world_.clock().unscaled_time; }
    void give_back() {
        for (detail::Packet* p : lent_) core_->release(p);
        lent_.clear();
    }
    void flush() {
        while (!out_.empty() && out_.front().ready_at <= now() && open()) {
            // Taken out first: the server may answer into other queues, never into this one.
            detail::Packet* p = out_.front().packet;
            out_.pop();
            core_->server.received(id_, p->bytes);
            core_->release(p);
        }
    }

    std::shared_ptr<detail::HubCore> core_;
    World& world_;
    RoomServer::PeerId id_ = 0;
    detail::HubPeer* peer_ = nullptr; // lives as long as this link
    detail::PacketQueue out_;
    std::vector<detail::Packet*> lent_; // since the last update
    double last_out_ = 0;
};

} // namespace

NetHub::NetHub(uint64_t seed) : core_(std::make_shared<detail::HubCore>(seed)) {}

NetHub::~NetHub() {
    core_->gone = true;
}

void NetHub::attach(World& w) {
    w.service<Net>().set_link_factory(
        [core = core_](World& world, const std::string&) -> std::unique_ptr<NetLink> {
            return std::make_unique<HubLink>(core, world);
        });
}

void NetHub::set_delay(World& w, float ms) {
    core_->settings[&w].delay_ms = std::max(0.0f, ms);
}

void NetHub::set_loss(World& w, float fraction) {
    core_->settings[&w].loss = std::clamp(fraction, 0.0f, 1.0f);
}

void NetHub::set_reorder(World& w, float fraction) {
    core_->settings[&w].reorder = std::clamp(fraction, 0.0f, 1.0f);
}

void NetHub::set_duplicate(World& w, float fraction) {
    core_->settings[&w].duplicate = std::clamp(fraction, 0.0f, 1.0f);
}

void NetHub::drop(World& w) {
    RoomServer::PeerId id = 0;
    while (detail::HubPeer* p = core_->open_peer(w, &id)) {
        p->closed = true;
        core_->clear(p->inbox);
        core_->server.disconnected(id);
    }
}

void NetHub::inject_to(World& w, std::vector<uint8_t> bytes) {
    if (detail::HubPeer* p = core_->open_peer(w))
        core_->push(*p, w.clock().unscaled_time, core_->make(bytes));
}

void NetHub::inject_from(World& w, std::vector<uint8_t> bytes) {
    RoomServer::PeerId id = 0;
    if (core_->open_peer(w, &id)) core_->server.received(id, bytes);
}

Log& NetHub::log() {
    return core_->server.log();
}

RoomServer& NetHub::server() {
    return core_->server;
}

} // namespace plat
