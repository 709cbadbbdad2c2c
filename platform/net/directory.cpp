// The directory's worker. It alone holds the Redis connection; the main thread only queues work
// and takes news, both under one mutex. Every command has a time-out, and a connection that fails
// is dropped and tried again at the next heartbeat, so a missing Redis costs a line, not a stall.
#include "platform/net/directory.h"

#include "platform/json/json.h"

#include <hiredis/hiredis.h>

#include <algorithm>
#include <chrono>
#include <climits>
#include <condition_variable>
#include <cstdlib>
#include <deque>
#include <mutex>
#include <set>
#include <thread>

namespace plat {

namespace {
using Clock = std::chrono::steady_clock;

const std::string kPrefix = "holdout:";
const std::string kServers = kPrefix + "servers";
const std::string kOrder = kPrefix + "order";
// Bounds on what other servers wrote.
constexpr size_t kMostServers = 1024;
constexpr size_t kMostRecordBytes = 1u << 20;
constexpr size_t kMostRooms = 10000;
constexpr size_t kMostName = 256;
constexpr size_t kMostShort = 64;
constexpr int kMostPlayers = 1000000;
// A name counted on at most this often before a claim gives up.
constexpr int kRenumbers = 64;

// Claims the name in KEYS[1] for server ARGV[1] with time to live ARGV[2]: free, or held by a
// server whose record has gone (it died), or (ARGV[3] = "0") held by this server already.
// Answers {1, order} when claimed, {0, holder} when not.
const char* const kClaim = R"(
local v = redis.call('GET', KEYS[1])
if v and v ~= ARGV[1] and redis.call('EXISTS', ARGV[4] .. v) == 1 then return {0, v} end
if v == ARGV[1] and ARGV[3] == '1' then return {0, v} end
redis.call('SET', KEYS[1], ARGV[1], 'PX', ARGV[2])
return {1, redis.call('INCR', KEYS[2])})";
// Keeps this server's names (KEYS) alive; answers, per name, 1 when it is still this server's.
const char* const kRefresh = R"(
local out = {}
for i, k in ipairs(KEYS) do
  local v = redis.call('GET', k)
  if v == ARGV[1] then redis.call('PEXPIRE', k, ARGV[2]) out[i] = 1
  elseif not v then redis.call('SET', k, ARGV[1], 'PX', ARGV[2]) out[i] = 1
  else out[i] = 0 end
end
return out)";
const char* const kRelease = R"(
if redis.call('GET', KEYS[1]) == ARGV[1] then redis.call('DEL', KEYS[1]) end
return 0)";

bool split_address(const std::string& text, std::string& host, int& port) {
    const size_t colon = text.rfind(':');
    if (colon == std::string::npos || colon == 0) return false;
    host = text.substr(0, colon);
    const std::string digits = text.substr(colon + 1);
    if (digits.empty() || digits.size() > 5 || !std::all_of(digits.begin(), digits.end(), ::isdigit))
        return false;
    port = std::atoi(digits.c_str());
    return port > 0 && port <= 65535;
}

bool printable(const std::string& s) {
    return std::all_of(s.begin(), s.end(), [](char c) { return static_cast<unsigned char>(c) >= 0x20; });
}

struct Reply {
    redisReply* r = nullptr;
    explicit Reply(void* p) : r(static_cast<redisReply*>(p)) {}
    Reply(Reply&& o) noexcept : r(o.r) { o.r = nullptr; }
    Reply(const Reply&) = delete;
    Reply& operator=(const Reply&) = delete;
    ~Reply() {
        if (r) freeReplyObject(r);
    }
    [[nodiscard]] bool ok() const { return r && r->type != REDIS_REPLY_ERROR; }
};
} // namespace

void DirectoryRoom::describe(Fields& f) {
    f("partition", partition)("name", name)("players", players)("max_players", max_players)("open", open)(
        "visible", visible)("order", order);
}

void DirectoryServer::describe(Fields& f) {
    f("address", address)("version", version)("regions", regions)("players", players)("rooms", rooms);
}

bool DirectoryServer::serves(const std::string& partition) const {
    const size_t slash = partition.rfind('/');
    if (slash == std::string::npos) return false;
    const std::string region = partition.substr(0, slash), v = partition.substr(slash + 1);
    if (!version.empty() && v != version) return false;
    return regions.empty() || std::find(regions.begin(), regions.end(), region) != regions.end();
}

std::string check_server(const DirectoryServer& s) {
    std::string host;
    int port = 0;
    if (s.address.size() > kMostName || !printable(s.address) || !split_address(s.address, host, port))
        return "its address is not HOST:PORT";
    if (s.version.size() > kMostShort) return "its game version is too long";
    if (s.regions.size() > kMostShort) return "it names too many regions";
    for (const auto& r : s.regions)
        if (r.empty() || r.size() > kMostShort) return "a region name is empty or too long";
    if (s.players < 0 || s.players > kMostPlayers) return "its player count is out of range";
    if (s.rooms.size() > kMostRooms) return "it lists too many rooms";
    for (const auto& r : s.rooms) {
        if (r.name.empty() || r.name.size() > kMostName) return "a room name is empty or too long";
        if (r.partition.size() > 2 * kMostShort + 1) return "a room's region is too long";
        if (r.players < 0 || r.players > kMostPlayers || r.max_players < 0)
            return "a room's player count is out of range";
        if (r.order <= 0) return "a room has no place in the order";
    }
    return "";
}

std::string room_key(const std::string& partition, const std::string& name) {
    return kPrefix + "room:" + std::to_string(partition.size()) + ":" + partition + ":" + name;
}

struct Directory::Impl {
    DirectorySettings settings;
    std::string server_key;
    std::chrono::milliseconds beat_every;

    // Shared with the main thread, under `mutex`.
    mutable std::mutex mutex;
    std::condition_variable wake;
    bool stopping = false;
    struct Work {
        enum Kind { claim, release } kind;
        uint64_t ticket = 0;
        std::string partition, name;
        bool renumber = false;
    };
    std::deque<Work> work;
    DirectoryServer self;
    News news;
    uint64_t beats = 0;

    // The worker's own.
    redisContext* redis = nullptr;
    bool down_told = false;    // the outage is in the log already
    bool warned_open = false;  // about a directory without a password off loopback
    std::set<std::string> bad; // servers whose record was bad, told once
    std::vector<DirectoryServer> last_read;
    std::thread worker;

    explicit Impl(DirectorySettings s)
        : settings(std::move(s)), server_key(kPrefix + "server:" + settings.advertise),
          beat_every(std::max(20, settings.ttl_ms / 5)) {
        self.address = settings.advertise;
        self.version = settings.version;
        self.regions = settings.regions;
    }

    void line(const std::string& l) {
        std::lock_guard lock(mutex);
        news.lines.push_back("directory: " + l);
    }

    Reply command(const std::vector<std::string>& args) {
        if (!redis) return Reply(nullptr);
        std::vector<const char*> argv;
        std::vector<size_t> lens;
        for (const auto& a : args) {
            argv.push_back(a.data());
            lens.push_back(a.size());
        }
        Reply r(redisCommandArgv(redis, static_cast<int>(argv.size()), argv.data(), lens.data()));
        if (!r.r) drop(redis->errstr[0] ? redis->errstr : "no answer");
        return r;
    }

    void drop(const std::string& why) {
        if (redis) redisFree(redis);
        redis = nullptr;
        if (!down_told) line("lost Redis at " + settings.address + " (" + why + "): serving alone");
        down_told = true;
    }

    bool connect() {
        if (redis) return true;
        std::string host;
        int port = 0;
        if (!split_address(settings.address, host, port)) {
            if (!down_told) line("the address " + settings.address + " is not HOST:PORT: serving alone");
            down_told = true;
            return false;
        }
        const timeval tv{settings.timeout_ms / 1000, (settings.timeout_ms % 1000) * 1000};
        redis = redisConnectWithTimeout(host.c_str(), port, tv);
        if (!redis || redis->err) {
            const std::string why = redis ? redis->errstr : "no memory";
            if (redis) redisFree(redis);
            redis = nullptr;
            if (!down_told)
                line("cannot reach Redis at " + settings.address + " (" + why + "): serving alone");
            down_told = true;
            return false;
        }
        redisSetTimeout(redis, tv);
        if (!settings.password.empty()) {
            Reply r = command({"AUTH", settings.password});
            if (!r.r) return false;
            if (!r.ok()) {
                // Redis's own words, which never hold the password.
                const std::string why = r.r->str ? std::string(r.r->str, r.r->len).substr(0, 120) : "refused";
                redisFree(redis);
                redis = nullptr;
                if (!down_told) line("Redis at " + settings.address + " refused the password: " + why);
                down_told = true;
                return false;
            }
        } else if (!warned_open && host != "127.0.0.1" && host != "localhost" && host != "::1") {
            warned_open = true;
            line("Redis at " + settings.address +
                 " is used without a password: whoever reaches it can change the room list");
        }
        line("reached Redis at " + settings.address);
        down_told = false;
        return true;
    }

    RoomPlaces::Claim claim(const Work& w) {
        RoomPlaces::Claim c;
        c.partition = w.partition;
        c.name = w.name;
        if (!connect()) {
            c.unreachable = true;
            return c;
        }
        for (int tries = 0; tries < kRenumbers; ++tries) {
            Reply r = command({"EVAL", kClaim, "2", room_key(w.partition, c.name), kOrder, settings.advertise,
                               std::to_string(settings.ttl_ms), w.renumber ? "1" : "0", kPrefix + "server:"});
            if (!r.r) {
                c.unreachable = true;
                return c;
            }
            if (!r.ok() || r.r->type != REDIS_REPLY_ARRAY || r.r->elements != 2) {
                line("a claim of " + c.name.substr(0, kMostShort) + " had a strange answer: made here alone");
                c.unreachable = true;
                return c;
            }
            const redisReply* first = r.r->element[0];
            const redisReply* second = r.r->element[1];
            if (first->type == REDIS_REPLY_INTEGER && first->integer == 1 &&
                second->type == REDIS_REPLY_INTEGER) {
                c.ours = true;
                c.order = static_cast<uint64_t>(std::clamp<long long>(second->integer, 1, INT_MAX));
                return c;
            }
            if (!w.renumber) {
                if (second->type == REDIS_REPLY_STRING) c.holder.assign(second->str, second->len);
                std::string host;
                int port = 0;
                if (c.holder.size() > kMostName || !printable(c.holder) ||
                    !split_address(c.holder, host, port))
                    c.holder.clear();
                return c;
            }
            c.name = next_room_name(c.name);
        }
        return c; // every name counted on was taken
    }

    void release(const Work& w) {
        if (!redis) return; // its key runs out by itself
        Reply r = command({"EVAL", kRelease, "1", room_key(w.partition, w.name), settings.advertise});
    }

    // Writes this server, keeps its names, and reads every other server.
    void beat() {
        if (!connect()) {
            std::lock_guard lock(mutex);
            news.reachable = false;
            if (!last_read.empty()) {
                last_read.clear();
                news.servers.clear();
                news.servers_changed = true;
            }
            return;
        }
        DirectoryServer me;
        {
            std::lock_guard lock(mutex);
            me = self;
        }
        const std::string ttl = std::to_string(settings.ttl_ms);
        // The record runs out a heartbeat early, so that a reader that looks a heartbeat later
        // than its end has dropped it within the time to live.
        const std::string record_ttl =
            std::to_string(std::max<long long>(1, settings.ttl_ms - beat_every.count()));
        if (!command({"SET", server_key, json::write(me), "PX", record_ttl}).r) return;
        if (!command({"SADD", kServers, settings.advertise}).r) return;
        if (!me.rooms.empty()) {
            std::vector<std::string> args{"EVAL", kRefresh, std::to_string(me.rooms.size())};
            for (const auto& room : me.rooms) args.push_back(room_key(room.partition, room.name));
            args.push_back(settings.advertise);
            args.push_back(ttl);
            Reply r = command(args);
            if (!r.r) return;
            if (r.ok() && r.r->type == REDIS_REPLY_ARRAY)
                for (size_t i = 0; i < r.r->elements && i < me.rooms.size(); ++i)
                    if (r.r->element[i]->type == REDIS_REPLY_INTEGER && r.r->element[i]->integer == 0)
                        line("the room name " + me.rooms[i].name.substr(0, kMostShort) +
                             " is held by another server too");
        }
        read_others();
    }

    void read_others() {
        std::vector<std::string> ids;
        {
            Reply r = command({"SMEMBERS", kServers});
            if (!r.r) return;
            if (r.ok() && r.r->type == REDIS_REPLY_ARRAY)
                for (size_t i = 0; i < r.r->elements && ids.size() < kMostServers; ++i)
                    if (const redisReply* e = r.r->element[i]; e->type == REDIS_REPLY_STRING)
                        ids.emplace_back(e->str, e->len);
        }
        std::erase(ids, settings.advertise);
        std::vector<DirectoryServer> others;
        if (!ids.empty()) {
            std::vector<std::string> args{"MGET"};
            for (const auto& id : ids) args.push_back(kPrefix + "server:" + id);
            Reply r = command(args);
            if (!r.r) return;
            std::vector<std::string> gone;
            if (r.ok() && r.r->type == REDIS_REPLY_ARRAY && r.r->elements == ids.size())
                for (size_t i = 0; i < ids.size(); ++i) {
                    const redisReply* e = r.r->element[i];
                    if (e->type != REDIS_REPLY_STRING) {
                        gone.push_back(ids[i]);
                        continue;
                    }
                    DirectoryServer s;
                    std::string why;
                    if (e->len > kMostRecordBytes)
                        why = "it is too long";
                    else if (!json::read(std::string_view(e->str, e->len), s, &why))
                        why = "it is not a server record: " + why.substr(0, 120);
                    else if (s.address != ids[i])
                        why = "it names another address";
                    else
                        why = check_server(s);
                    if (!why.empty()) {
                        if (bad.insert(ids[i]).second)
                            line("the entry of server " + ids[i].substr(0, kMostShort) + " is bad (" + why +
                                 "): left out");
                        continue;
                    }
                    bad.erase(ids[i]);
                    others.push_back(std::move(s));
                }
            if (!gone.empty()) {
                std::vector<std::string> srem{"SREM", kServers};
                srem.insert(srem.end(), gone.begin(), gone.end());
                if (!command(srem).r) return;
            }
        }
        std::lock_guard lock(mutex);
        news.reachable = true;
        ++beats;
        if (others != last_read) {
            last_read = others;
            news.servers = std::move(others);
            news.servers_changed = true;
        }
    }

    void leave() {
        if (!redis) return;
        std::vector<DirectoryRoom> rooms;
        {
            std::lock_guard lock(mutex);
            rooms = self.rooms;
        }
        for (const auto& room : rooms) release({Work::release, 0, room.partition, room.name});
        if (redis) command({"DEL", server_key});
        if (redis) command({"SREM", kServers, settings.advertise});
    }

    void run() {
        auto next_beat = Clock::now();
        std::unique_lock lock(mutex);
        while (!stopping) {
            while (!work.empty()) {
                Work w = std::move(work.front());
                work.pop_front();
                lock.unlock();
                if (w.kind == Work::claim) {
                    RoomPlaces::Claim c = claim(w);
                    lock.lock();
                    news.claims.emplace_back(w.ticket, std::move(c));
                    lock.unlock();
                } else {
                    release(w);
                }
                lock.lock();
            }
            if (Clock::now() >= next_beat) {
                lock.unlock();
                beat();
                lock.lock();
                next_beat = Clock::now() + beat_every;
                continue;
            }
            wake.wait_until(lock, next_beat, [this] { return stopping || !work.empty(); });
        }
        lock.unlock();
        leave();
        if (redis) redisFree(redis);
        redis = nullptr;
    }
};

Directory::Directory(DirectorySettings s) : impl_(std::make_unique<Impl>(std::move(s))) {
    impl_->worker = std::thread([this] { impl_->run(); });
}

Directory::~Directory() {
    {
        std::lock_guard lock(impl_->mutex);
        impl_->stopping = true;
    }
    impl_->wake.notify_all();
    impl_->worker.join();
}

void Directory::publish(DirectoryServer self) {
    std::lock_guard lock(impl_->mutex);
    self.address = impl_->settings.advertise;
    self.version = impl_->settings.version;
    self.regions = impl_->settings.regions;
    impl_->self = std::move(self);
}

void Directory::claim(uint64_t ticket, const std::string& partition, const std::string& name, bool renumber) {
    {
        std::lock_guard lock(impl_->mutex);
        impl_->work.push_back({Impl::Work::claim, ticket, partition, name, renumber});
    }
    impl_->wake.notify_all();
}

void Directory::release(const std::string& partition, const std::string& name) {
    {
        std::lock_guard lock(impl_->mutex);
        impl_->work.push_back({Impl::Work::release, 0, partition, name, false});
    }
    impl_->wake.notify_all();
}

Directory::News Directory::take() {
    std::lock_guard lock(impl_->mutex);
    News out = std::move(impl_->news);
    impl_->news = News{};
    impl_->news.reachable = out.reachable;
    return out;
}

const DirectorySettings& Directory::settings() const {
    return impl_->settings;
}

uint64_t Directory::beats() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->beats;
}

} // namespace plat
