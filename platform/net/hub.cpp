#include "platform/net/hub.h"

#include "platform/core/world.h"
#include "platform/net/link.h"
#include "platform/net/net.h"
#include "platform/net/room_server.h"

#include <algorithm>
#include <deque>
#include <map>
#include <random>

namespace plat {
namespace detail {

struct Packet {
    double ready_at;
    std::vector<uint8_t> bytes;
};

struct HubSettings {
    float delay_ms = 0;
    float loss = 0;
};

struct HubPeer {
    World* world = nullptr;
    std::deque<Packet> inbox;
    double last_ready = 0;
    bool closed = false;
};

struct HubCore {
    explicit HubCore(uint64_t seed)
        : server([this](RoomServer::PeerId p, const std::vector<uint8_t>& b, bool r) { to_peer(p, b, r); }),
          rng(seed) {}
    HubCore(const HubCore&) = delete;
    HubCore& operator=(const HubCore&) = delete;

    RoomServer server;
    std::mt19937_64 rng;
    std::map<RoomServer::PeerId, HubPeer> peers;
    std::map<const World*, HubSettings> settings;
    RoomServer::PeerId next_peer = 1;
    bool gone = false; // the hub was destroyed

    [[nodiscard]] HubSettings of(const World& w) const {
        auto it = settings.find(&w);
        return it == settings.end() ? HubSettings{} : it->second;
    }
    double roll() { return static_cast<double>(rng() >> 11) * 0x1.0p-53; }

    // When a message sent now on this world's link is due; `lost` for a dropped unreliable one.
    double due(const World& w, bool reliable, bool& lost) {
        const HubSettings s = of(w);
        double t = w.clock().unscaled_time + s.delay_ms / 1000.0;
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

    void push(HubPeer& peer, double t, std::vector<uint8_t> bytes) {
        t = std::max(t, peer.last_ready); // nothing overtakes
        peer.last_ready = t;
        peer.inbox.push_back({t, std::move(bytes)});
    }

    void to_peer(RoomServer::PeerId p, const std::vector<uint8_t>& bytes, bool reliable) {
        auto it = peers.find(p);
        if (gone || it == peers.end() || it->second.closed) return;
        bool lost = false;
        const double t = due(*it->second.world, reliable, lost);
        if (!lost) push(it->second, t, bytes);
    }

    HubPeer* open_peer(const World& w, RoomServer::PeerId* id = nullptr) {
        for (auto& [pid, peer] : peers)
            if (peer.world == &w && !peer.closed) {
                if (id) *id = pid;
                return &peer;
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
        core_->peers[id_].world = &w;
        if (!core_->gone) core_->server.connected(id_);
    }
    ~HubLink() override {
        auto it = core_->peers.find(id_);
        if (it == core_->peers.end()) return;
        const bool was_open = !it->second.closed;
        core_->peers.erase(it);
        if (was_open && !core_->gone) core_->server.disconnected(id_);
    }

    void send(std::vector<uint8_t> bytes, bool reliable) override {
        if (!open()) return;
        bool lost = false;
        double t = core_->due(world_, reliable, lost);
        if (lost) return;
        t = std::max(t, last_out_);
        last_out_ = t;
        out_.push_back({t, std::move(bytes)});
        flush();
    }
    void update() override { flush(); }
    bool receive(std::vector<uint8_t>& out) override {
        if (!open()) return false;
        auto& in = core_->peers[id_].inbox;
        if (in.empty() || in.front().ready_at > now()) return false;
        out = std::move(in.front().bytes);
        in.pop_front();
        return true;
    }
    [[nodiscard]] bool open() const override {
        auto it = core_->peers.find(id_);
        return !core_->gone && it != core_->peers.end() && !it->second.closed;
    }
    [[nodiscard]] int rtt_ms() const override { return static_cast<int>(2 * core_->of(world_).delay_ms); }

private:
    [[nodiscard]] double now() const { return world_.clock().unscaled_time; }
    void flush() {
        while (!out_.empty() && out_.front().ready_at <= now() && open()) {
            detail::Packet p = std::move(out_.front());
            out_.pop_front();
            core_->server.received(id_, p.bytes);
        }
    }

    std::shared_ptr<detail::HubCore> core_;
    World& world_;
    RoomServer::PeerId id_ = 0;
    std::deque<detail::Packet> out_;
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

void NetHub::drop(World& w) {
    RoomServer::PeerId id = 0;
    while (detail::HubPeer* p = core_->open_peer(w, &id)) {
        p->closed = true;
        p->inbox.clear();
        core_->server.disconnected(id);
    }
}

void NetHub::inject_to(World& w, std::vector<uint8_t> bytes) {
    if (detail::HubPeer* p = core_->open_peer(w)) core_->push(*p, w.clock().unscaled_time, std::move(bytes));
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
