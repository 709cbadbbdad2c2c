#include "apps/relay/fault_relay.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <map>
#include <mutex>
#include <queue>
#include <random>

namespace relay {

namespace {
using Clock = std::chrono::steady_clock;
constexpr size_t kMaxDatagram = 65536;
// A game silent this long both ways is forgotten (a killed game never says goodbye).
constexpr auto kForgetAfter = std::chrono::seconds(60);

int64_t now_us() {
    return std::chrono::duration_cast<std::chrono::microseconds>(Clock::now().time_since_epoch()).count();
}

int udp_socket(std::string* error) {
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0 && error) *error = std::string("socket: ") + std::strerror(errno);
    return fd;
}

sockaddr_in loopback(int port) {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return a;
}
} // namespace

struct FaultRelay::Impl {
    struct Game {
        sockaddr_in from{};
        int fd = -1; // toward the server
        int64_t cut_up_until = 0, cut_down_until = 0;
        int64_t last_heard = 0;
    };
    struct Due {
        int64_t at;
        uint64_t order;
        bool up;
        int port; // the game's
        std::vector<uint8_t> bytes;
        bool operator>(const Due& o) const { return at != o.at ? at > o.at : order > o.order; }
    };

    Settings s;
    sockaddr_in server{};
    int listen_fd = -1;
    int port = 0;
    std::map<int, Game> games; // by source port
    int64_t cut_up_until = 0, cut_down_until = 0;
    std::priority_queue<Due, std::vector<Due>, std::greater<>> due;
    uint64_t next_order = 0;
    std::mt19937_64 random;
    Counts counts;
    std::vector<uint8_t> buf = std::vector<uint8_t>(kMaxDatagram);
    mutable std::mutex mutex;

    explicit Impl(Settings st) : s(std::move(st)), random(s.seed) {}
    ~Impl() {
        for (auto& [p, g] : games) ::close(g.fd);
        if (listen_fd >= 0) ::close(listen_fd);
    }

    float chance() { return std::uniform_real_distribution<float>(0, 1)(random); }

    // Queues a datagram through the faults of its way.
    void take(bool up, int game_port, const uint8_t* data, size_t n, int64_t now) {
        const Faults& f = up ? s.up : s.down;
        Game* g = &games[game_port];
        const int64_t cut =
            std::max(up ? cut_up_until : cut_down_until, up ? g->cut_up_until : g->cut_down_until);
        (up ? counts.up : counts.down) += 1;
        (up ? counts.up_bytes : counts.down_bytes) += n;
        if (now < cut) return void(++counts.cut);
        if (f.loss > 0 && chance() < f.loss) return void(++counts.lost);
        int copies = 1;
        if (f.duplicate > 0 && chance() < f.duplicate) copies = 2, ++counts.duplicated;
        for (int c = 0; c < copies; ++c) {
            float ms = f.delay_ms + (f.jitter_ms > 0 ? (chance() * 2 - 1) * f.jitter_ms : 0);
            if (f.reorder > 0 && chance() < f.reorder) ms += f.reorder_ms, ++counts.reordered;
            const int64_t at = now + static_cast<int64_t>(std::max(0.0f, ms) * 1000);
            due.push({at, next_order++, up, game_port, std::vector<uint8_t>(data, data + n)});
        }
    }

    void send_due(int64_t now) {
        while (!due.empty() && due.top().at <= now) {
            const Due& d = due.top();
            auto it = games.find(d.port);
            if (it != games.end()) {
                if (d.up)
                    (void)::send(it->second.fd, d.bytes.data(), d.bytes.size(), 0);
                else
                    (void)::sendto(listen_fd, d.bytes.data(), d.bytes.size(), 0,
                                   reinterpret_cast<const sockaddr*>(&it->second.from), sizeof(sockaddr_in));
            }
            due.pop();
        }
    }

    Game* game_for(const sockaddr_in& from, int64_t now) {
        const int p = ntohs(from.sin_port);
        auto it = games.find(p);
        if (it != games.end() && it->second.fd >= 0) return &it->second;
        const int fd = udp_socket(nullptr);
        if (fd < 0) return nullptr;
        if (::connect(fd, reinterpret_cast<const sockaddr*>(&server), sizeof server) != 0) {
            ::close(fd);
            return nullptr;
        }
        Game& g = games[p];
        g.from = from;
        g.fd = fd;
        g.last_heard = now;
        counts.games = games.size();
        return &g;
    }

    void read_all(int64_t now) {
        for (;;) {
            sockaddr_in from{};
            socklen_t len = sizeof from;
            const ssize_t n =
                ::recvfrom(listen_fd, buf.data(), buf.size(), 0, reinterpret_cast<sockaddr*>(&from), &len);
            if (n < 0) break;
            // Only games on this machine.
            if ((ntohl(from.sin_addr.s_addr) >> 24) != 127) continue;
            if (Game* g = game_for(from, now)) {
                g->last_heard = now;
                take(true, ntohs(from.sin_port), buf.data(), static_cast<size_t>(n), now);
            }
        }
        for (auto& [p, g] : games)
            for (;;) {
                const ssize_t n = ::recv(g.fd, buf.data(), buf.size(), 0);
                if (n < 0) break;
                g.last_heard = now;
                take(false, p, buf.data(), static_cast<size_t>(n), now);
            }
    }

    void forget_silent(int64_t now) {
        const int64_t limit = std::chrono::duration_cast<std::chrono::microseconds>(kForgetAfter).count();
        for (auto it = games.begin(); it != games.end();)
            if (now - it->second.last_heard > limit) {
                ::close(it->second.fd);
                it = games.erase(it);
            } else {
                ++it;
            }
    }
};

FaultRelay::FaultRelay(Settings s) : impl_(std::make_unique<Impl>(std::move(s))) {}

FaultRelay::~FaultRelay() {
    stop();
}

bool FaultRelay::start(std::string* error) {
    Impl& m = *impl_;
    std::lock_guard lock(m.mutex);
    if (m.s.server_port <= 0 || m.s.server_port > 65535) {
        if (error) *error = "no server port";
        return false;
    }
    in_addr host{};
    if (::inet_pton(AF_INET, m.s.server_host.c_str(), &host) != 1 || (ntohl(host.s_addr) >> 24) != 127) {
        if (error) *error = "the server must be on a loopback address, not " + m.s.server_host;
        return false;
    }
    m.server = loopback(m.s.server_port);
    m.server.sin_addr = host;
    m.listen_fd = udp_socket(error);
    if (m.listen_fd < 0) return false;
    sockaddr_in at = loopback(m.s.port);
    socklen_t len = sizeof at;
    if (::bind(m.listen_fd, reinterpret_cast<const sockaddr*>(&at), sizeof at) != 0 ||
        ::getsockname(m.listen_fd, reinterpret_cast<sockaddr*>(&at), &len) != 0) {
        if (error) *error = "port " + std::to_string(m.s.port) + ": " + std::strerror(errno);
        ::close(m.listen_fd);
        m.listen_fd = -1;
        return false;
    }
    m.port = ntohs(at.sin_port);
    return true;
}

int FaultRelay::port() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->port;
}

void FaultRelay::poll(int wait_ms) {
    Impl& m = *impl_;
    std::vector<pollfd> fds;
    int timeout = std::max(0, wait_ms);
    {
        std::lock_guard lock(m.mutex);
        if (m.listen_fd < 0) return;
        fds.push_back({m.listen_fd, POLLIN, 0});
        for (auto& [p, g] : m.games) fds.push_back({g.fd, POLLIN, 0});
        if (!m.due.empty()) {
            const int64_t wait_us = m.due.top().at - now_us();
            timeout = std::clamp(static_cast<int>((wait_us + 999) / 1000), 0, timeout);
        }
    }
    ::poll(fds.data(), fds.size(), timeout);
    std::lock_guard lock(m.mutex);
    const int64_t now = now_us();
    m.read_all(now);
    m.send_due(now);
    m.forget_silent(now);
}

void FaultRelay::run_in_background() {
    if (running_.exchange(true)) return;
    thread_ = std::thread([this] {
        while (running_) poll(1);
    });
}

void FaultRelay::stop() {
    running_ = false;
    if (thread_.joinable()) thread_.join();
}

void FaultRelay::partition(Way way, int ms, int game_port) {
    Impl& m = *impl_;
    std::lock_guard lock(m.mutex);
    const int64_t until = now_us() + static_cast<int64_t>(ms) * 1000;
    auto cut = [&](int64_t& up, int64_t& down) {
        if (way != Way::down) up = until;
        if (way != Way::up) down = until;
    };
    if (game_port == 0) return cut(m.cut_up_until, m.cut_down_until);
    auto it = m.games.find(game_port);
    if (it != m.games.end()) cut(it->second.cut_up_until, it->second.cut_down_until);
}

void FaultRelay::set_faults(Way way, const Faults& f) {
    std::lock_guard lock(impl_->mutex);
    if (way != Way::down) impl_->s.up = f;
    if (way != Way::up) impl_->s.down = f;
}

Counts FaultRelay::counts() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->counts;
}

std::vector<int> FaultRelay::game_ports() const {
    std::lock_guard lock(impl_->mutex);
    std::vector<int> out;
    for (const auto& [p, g] : impl_->games) out.push_back(p);
    return out;
}

} // namespace relay
