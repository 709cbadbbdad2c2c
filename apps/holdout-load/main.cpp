// The load tool: rooms full of bots on one room server, over UDP through the fault relay, with
// hosts killed now and then and games cut off for a few seconds; at the end each room's peers are
// checked against each other, and a summary per room and overall is printed. It can start the
// server itself (--spawn-server), and then also watches its memory, its CPU and its error output.
//
//     holdout-load --spawn-server build/test/apps/holdout-server --rooms 8 --players 8 --seconds 600
#include "apps/load/room.h"
#include "apps/relay/fault_relay.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

struct Options {
    int rooms = 2, players = 4, procs = 0; // procs 0: one per room, as the cores allow
    float seconds = 60;
    uint64_t seed = 1;
    std::string data = "data";
    std::string server;       // HOST:PORT of a running server
    std::string spawn_server; // or the server program to start
    relay::Faults faults;
    bool relay = true;
    float kill_every = 0;
    float partition_every = 0;
    int partition_ms = 3000;
    float speed = 1; // game seconds per wall second; 0: frames as fast as they go
    std::string report;
    std::string logs; // a folder for every game's whole log
};

void usage() {
    std::fprintf(stderr,
                 "usage: holdout-load [--rooms N] [--players M] [--seconds S] [--seed S] [--data DIR]\n"
                 "         (--server HOST:PORT | --spawn-server PROGRAM) [--procs K] [--speed X | --fast]\n"
                 "         [--loss F] [--delay MS] [--jitter MS] [--reorder F] [--duplicate F] [--no-relay]\n"
                 "         [--kill-every S] [--partition-every S] [--partition-ms MS] [--logs DIR]\n");
}

bool parse(int argc, char** argv, Options& o) {
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--help" || a == "-h") return usage(), std::exit(0), false;
        if (a == "--fast") {
            o.speed = 0;
            continue;
        }
        if (a == "--no-relay") {
            o.relay = false;
            continue;
        }
        if (i + 1 >= argc) return std::fprintf(stderr, "holdout-load: %s needs a value\n", a.c_str()), false;
        const std::string v = argv[++i];
        if (a == "--data") {
            o.data = v;
            continue;
        }
        if (a == "--server") {
            o.server = v;
            continue;
        }
        if (a == "--logs") {
            o.logs = v;
            continue;
        }
        if (a == "--spawn-server") {
            o.spawn_server = v;
            continue;
        }
        char* end = nullptr;
        const double x = std::strtod(v.c_str(), &end);
        if (*end || v.empty() || x < 0)
            return std::fprintf(stderr, "holdout-load: bad value %s for %s\n", v.c_str(), a.c_str()), false;
        const float f = static_cast<float>(x);
        if (a == "--rooms")
            o.rooms = static_cast<int>(x);
        else if (a == "--players")
            o.players = static_cast<int>(x);
        else if (a == "--procs")
            o.procs = static_cast<int>(x);
        else if (a == "--seconds")
            o.seconds = f;
        else if (a == "--speed")
            o.speed = f;
        else if (a == "--seed")
            o.seed = static_cast<uint64_t>(x);
        else if (a == "--loss")
            o.faults.loss = f;
        else if (a == "--delay")
            o.faults.delay_ms = f;
        else if (a == "--jitter")
            o.faults.jitter_ms = f;
        else if (a == "--reorder")
            o.faults.reorder = f;
        else if (a == "--duplicate")
            o.faults.duplicate = f;
        else if (a == "--kill-every")
            o.kill_every = f;
        else if (a == "--partition-every")
            o.partition_every = f;
        else if (a == "--partition-ms")
            o.partition_ms = static_cast<int>(x);
        else
            return std::fprintf(stderr, "holdout-load: unknown argument %s\n", a.c_str()), false;
    }
    if (o.server.empty() == o.spawn_server.empty())
        return std::fprintf(stderr, "holdout-load: give --server or --spawn-server\n"), false;
    if (o.rooms < 1 || o.players < 2 || o.players > 16)
        return std::fprintf(stderr, "holdout-load: at least one room of 2 to 16 players\n"), false;
    return true;
}

double now_s() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// ---- the server, when the tool starts it ----------------------------------------------------

struct Server {
    pid_t pid = -1;
    int port = 0;
    std::string errors; // its standard error, in a file
    struct Sample {
        double t;
        long rss_kb;
    };
    std::vector<Sample> memory;
    double cpu_start = 0, cpu_end = 0, t_start = 0, t_end = 0;

    static int free_port() {
        // A port the kernel had free a moment ago; the server takes it right after.
        relay::Settings s;
        s.server_port = 1;
        relay::FaultRelay probe(s);
        return probe.start() ? probe.port() : 40441;
    }
    bool start(const std::string& program, const std::string& logs) {
        port = free_port();
        errors = logs.empty() ? "/tmp/holdout-load-server-" + std::to_string(::getpid()) + ".err"
                              : logs + "/server.log";
        pid = ::fork();
        if (pid < 0) return false;
        if (pid == 0) {
            const int fd = ::open(errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            if (fd >= 0) ::dup2(fd, 2), ::dup2(fd, 1);
            // A small quarantine keeps a sanitizer build's memory a measure of the server's own.
            ::setenv("ASAN_OPTIONS", "quarantine_size_mb=16:detect_leaks=1", 0);
            const std::string p = std::to_string(port);
            ::execl(program.c_str(), program.c_str(), "--port", p.c_str(), "--max-peers", "1024",
                    "--timeout-ms", "5000", static_cast<char*>(nullptr));
            std::_Exit(127);
        }
        t_start = now_s();
        cpu_start = cpu();
        return true;
    }
    [[nodiscard]] double cpu() const { // seconds of CPU so far
        std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
        std::string s((std::istreambuf_iterator<char>(in)), {});
        const size_t close = s.rfind(')');
        if (close == std::string::npos) return 0;
        std::istringstream rest(s.substr(close + 2));
        std::string field;
        long ut = 0, st = 0;
        for (int i = 3; i <= 15 && rest >> field; ++i) {
            if (i == 14) ut = std::atol(field.c_str());
            if (i == 15) st = std::atol(field.c_str());
        }
        return static_cast<double>(ut + st) / static_cast<double>(::sysconf(_SC_CLK_TCK));
    }
    void sample() {
        std::ifstream in("/proc/" + std::to_string(pid) + "/status");
        for (std::string line; std::getline(in, line);)
            if (line.rfind("VmRSS:", 0) == 0)
                memory.push_back({now_s() - t_start, std::atol(line.c_str() + 6)});
    }
    // Stops it as an operator does; false when it did not end cleanly.
    bool stop(int& status) {
        t_end = now_s();
        cpu_end = cpu();
        ::kill(pid, SIGTERM);
        for (int i = 0; i < 200; ++i) {
            if (::waitpid(pid, &status, WNOHANG) == pid) return WIFEXITED(status) && WEXITSTATUS(status) == 0;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        ::kill(pid, SIGKILL);
        ::waitpid(pid, &status, 0);
        return false;
    }
    // What a sanitizer said, if it said anything.
    [[nodiscard]] std::vector<std::string> reports() const {
        std::vector<std::string> out;
        std::ifstream in(errors);
        for (std::string line; std::getline(in, line);)
            if (line.find("Sanitizer") != std::string::npos ||
                line.find("runtime error:") != std::string::npos)
                out.push_back(line);
        return out;
    }
    // Flat: what it holds in the last quarter is not more than after warm-up (the second
    // quarter), give or take a tenth and a few megabytes.
    [[nodiscard]] bool flat(long& warm_kb, long& end_kb) const {
        warm_kb = end_kb = 0;
        if (memory.size() < 8) return true;
        const double span = memory.back().t;
        for (const Sample& s : memory) {
            if (s.t >= span * 0.25 && s.t < span * 0.5) warm_kb = std::max(warm_kb, s.rss_kb);
            if (s.t >= span * 0.75) end_kb = std::max(end_kb, s.rss_kb);
        }
        return end_kb <= warm_kb + warm_kb / 10 + 8 * 1024;
    }
};

// ---- rooms in a process -----------------------------------------------------------------------

// One line per fact, so a child can hand its rooms over a pipe.
std::string encode(const load::RoomReport& r) {
    std::ostringstream o;
    o << "room\t" << r.room << "\t" << r.games << "\t" << r.host_kills << "\t" << r.matches << "\t" << r.kills
      << "\t" << r.deaths << "\t" << r.taken << "\t" << r.bytes_per_client_per_second << "\t"
      << r.slowest_mean_ms << "\t" << r.slowest_max_ms << "\t" << r.errors << "\t" << r.agreed << "\t"
      << r.finished << "\t" << r.failure << "\n";
    for (const auto& [line, n] : r.error_lines) o << "err\t" << n << "\t" << line << "\n";
    for (const std::string& d : r.disagreements) o << "dis\t" << d << "\n";
    for (const std::string& d : r.notes) o << "note\t" << d << "\n";
    return o.str();
}

std::vector<load::RoomReport> decode(const std::string& text) {
    std::vector<load::RoomReport> out;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        std::vector<std::string> f;
        std::istringstream l(line);
        for (std::string x; std::getline(l, x, '\t');) f.push_back(x);
        if (f.empty()) continue;
        if (f[0] == "room" && f.size() >= 14) {
            load::RoomReport r;
            r.room = f[1];
            r.games = std::stoi(f[2]), r.host_kills = std::stoi(f[3]), r.matches = std::stoi(f[4]);
            r.kills = std::stoi(f[5]), r.deaths = std::stoi(f[6]), r.taken = std::stoi(f[7]);
            r.bytes_per_client_per_second = std::stod(f[8]), r.slowest_mean_ms = std::stod(f[9]);
            r.slowest_max_ms = std::stod(f[10]), r.errors = std::stoi(f[11]);
            r.agreed = f[12] == "1", r.finished = f[13] == "1";
            r.failure = f.size() > 14 ? f[14] : "";
            out.push_back(r);
        } else if (f[0] == "err" && f.size() >= 3 && !out.empty()) {
            out.back().error_lines[f[2]] += std::stoi(f[1]);
        } else if (f[0] == "dis" && f.size() >= 2 && !out.empty()) {
            out.back().disagreements.push_back(f[1]);
        } else if (f[0] == "note" && f.size() >= 2 && !out.empty()) {
            out.back().notes.push_back(f[1]);
        }
    }
    return out;
}

// Plays the rooms numbered [first, first + count) to their end.
std::vector<load::RoomReport> play_rooms(const Options& o, const std::string& server, int first, int count) {
    std::vector<std::unique_ptr<load::Room>> rooms;
    const double start = now_s();
    int started = 0;
    const float dt = 1.0f / 60;
    auto next = std::chrono::steady_clock::now();
    while (true) {
        // Rooms are made one after another: each waits for the ones before it in the list.
        if (started < count &&
            (started == 0 || !rooms.back()->report().room.empty() || rooms.back()->done())) {
            load::RoomSettings s;
            s.index = first + started;
            s.players = o.players;
            s.seconds = o.seconds;
            s.kill_every = o.kill_every;
            s.data = o.data;
            s.logs = o.logs;
            s.server = server;
            s.seed = o.seed * 100 + static_cast<uint64_t>(first + started);
            rooms.push_back(std::make_unique<load::Room>(s));
            ++started;
        }
        bool all_done = started == count;
        for (auto& r : rooms) {
            r->tick(dt);
            all_done = all_done && r->done();
        }
        if (all_done) break;
        if (now_s() - start > o.seconds * 3 + 300) {
            std::fprintf(stderr, "holdout-load: rooms %d..%d ran out of time\n", first + 1, first + count);
            break;
        }
        if (o.speed > 0) {
            next += std::chrono::microseconds(static_cast<long>(16667 / o.speed));
            if (next < std::chrono::steady_clock::now()) next = std::chrono::steady_clock::now();
            std::this_thread::sleep_until(next);
        }
    }
    std::vector<load::RoomReport> out;
    for (auto& r : rooms) out.push_back(r->report());
    return out;
}

void print_room(const load::RoomReport& r, int n) {
    std::printf(
        "room %d \"%s\": %s; %d games (%d hosts killed), %d matches, %d kills, %d deaths, %d items taken,\n"
        "    %.0f bytes/s per client, slowest game %.2f ms a frame (worst %.1f ms), %d error lines\n",
        n, r.room.c_str(),
        !r.failure.empty() ? ("FAILED: " + r.failure).c_str()
        : r.agreed         ? "peers agree"
                           : "PEERS DISAGREE",
        r.games, r.host_kills, r.matches, r.kills, r.deaths, r.taken, r.bytes_per_client_per_second,
        r.slowest_mean_ms, r.slowest_max_ms, r.errors);
    int shown = 0;
    for (const std::string& d : r.disagreements)
        if (shown++ < 12) std::printf("    disagrees: %s\n", d.c_str());
    if (r.disagreements.size() > 12) std::printf("    ... %zu more\n", r.disagreements.size() - 12);
    for (size_t i = 0; i < r.notes.size() && i < 3; ++i) std::printf("    note: %s\n", r.notes[i].c_str());
}

} // namespace

int main(int argc, char** argv) {
    Options o;
    if (!parse(argc, argv, o)) return usage(), 2;
    if (!o.logs.empty()) {
        std::error_code ec;
        std::filesystem::create_directories(o.logs, ec);
        if (ec) return std::fprintf(stderr, "holdout-load: cannot make %s\n", o.logs.c_str()), 2;
    }
    const int cores = static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
    const int asked = o.rooms;
    // A room of bots keeps about one core busy; one is left for the server and the relay.
    if (o.procs == 0) {
        o.rooms = std::min(o.rooms, std::max(1, cores - 1));
        o.procs = o.rooms;
    }
    o.procs = std::clamp(o.procs, 1, o.rooms);

    Server srv;
    std::string server = o.server;
    if (!o.spawn_server.empty()) {
        if (!srv.start(o.spawn_server, o.logs))
            return std::fprintf(stderr, "holdout-load: the server did not start\n"), 1;
        server = "127.0.0.1:" + std::to_string(srv.port);
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
    }
    const size_t colon = server.rfind(':');
    if (colon == std::string::npos)
        return std::fprintf(stderr, "holdout-load: bad server %s\n", server.c_str()), 2;
    relay::Settings rs;
    rs.server_port = std::atoi(server.c_str() + colon + 1);
    rs.server_host = server.substr(0, colon);
    rs.up = rs.down = o.faults;
    rs.seed = o.seed;
    relay::FaultRelay relay(rs);
    std::string error;
    if (o.relay) {
        if (!relay.start(&error)) return std::fprintf(stderr, "holdout-load: relay: %s\n", error.c_str()), 1;
        server = "127.0.0.1:" + std::to_string(relay.port());
    }
    std::printf(
        "holdout-load: %d rooms of %d bots (%d asked, %d cores), %.0f s, in %d processes; seed %llu\n",
        o.rooms, o.players, asked, cores, o.seconds, o.procs, (unsigned long long)o.seed);
    std::printf("holdout-load: %.0f %% loss, %.0f ms +- %.0f ms delay, %.0f %% reordered, %.0f %% "
                "duplicated; a host killed "
                "every %.0f s; a game cut off for %d ms every %.0f s\n",
                o.faults.loss * 100, o.faults.delay_ms, o.faults.jitter_ms, o.faults.reorder * 100,
                o.faults.duplicate * 100, o.kill_every, o.partition_ms, o.partition_every);
    std::fflush(stdout);

    // The children are forked before any thread starts.
    struct Child {
        pid_t pid;
        int fd;
        int first, count; // its rooms
        std::string text;
    };
    std::vector<Child> children;
    std::vector<load::RoomReport> reports;
    const double started = now_s();
    // The operator's side: the server's memory each second, partitions while the rooms play, and
    // no faults for the rooms' rest and checks at the end.
    std::atomic<bool> finished{false};
    auto watch = [&] {
        std::mt19937_64 random(o.seed);
        double next_partition = o.partition_every, next_sample = 0;
        while (!finished) {
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            const double t = now_s() - started;
            if (srv.pid > 0 && t >= next_sample) srv.sample(), next_sample = t + 1;
            if (o.relay && o.partition_every > 0 && t >= next_partition && t < o.seconds) {
                const auto ports = relay.game_ports();
                if (!ports.empty()) {
                    const auto way = static_cast<relay::Way>(random() % 3);
                    relay.partition(way, o.partition_ms, ports[random() % ports.size()]);
                }
                next_partition = t + o.partition_every;
            }
            if (o.relay && t >= o.seconds + 5) relay.set_faults(relay::Way::both, {});
        }
    };
    std::thread watcher;
    if (o.procs == 1) {
        if (o.relay) relay.run_in_background();
        watcher = std::thread(watch);
        reports = play_rooms(o, server, 0, o.rooms);
    } else {
        int first = 0;
        for (int p = 0; p < o.procs; ++p) {
            const int count = o.rooms / o.procs + (p < o.rooms % o.procs ? 1 : 0);
            int fds[2];
            if (::pipe(fds) != 0) return std::perror("pipe"), 1;
            const pid_t pid = ::fork();
            if (pid == 0) {
                ::close(fds[0]);
                std::string text;
                for (const auto& r : play_rooms(o, server, first, count)) text += encode(r);
                for (size_t off = 0; off < text.size();) {
                    const ssize_t n = ::write(fds[1], text.data() + off, text.size() - off);
                    if (n <= 0) break;
                    off += static_cast<size_t>(n);
                }
                std::fflush(stderr);
                std::_Exit(0);
            }
            ::close(fds[1]);
            children.push_back({pid, fds[0], first, count, {}});
            first += count;
        }
        if (o.relay) relay.run_in_background();
        watcher = std::thread(watch);
        for (Child& c : children) {
            char buf[4096];
            ssize_t n;
            while ((n = ::read(c.fd, buf, sizeof buf)) > 0) c.text.append(buf, static_cast<size_t>(n));
            ::close(c.fd);
            int status = 0;
            ::waitpid(c.pid, &status, 0);
            for (auto& r : decode(c.text)) reports.push_back(r);
            if (WIFSIGNALED(status))
                std::printf("holdout-load: the process of rooms %d..%d was killed by signal %d\n",
                            c.first + 1, c.first + c.count, WTERMSIG(status));
            else if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
                std::printf("holdout-load: the process of rooms %d..%d ended with status %d\n", c.first + 1,
                            c.first + c.count, status);
        }
    }
    finished = true;
    watcher.join();
    relay.stop();

    // The summary.
    bool ok = static_cast<int>(reports.size()) == o.rooms;
    load::RoomReport all;
    std::map<std::string, int> errors;
    for (size_t i = 0; i < reports.size(); ++i) {
        const load::RoomReport& r = reports[i];
        print_room(r, static_cast<int>(i + 1));
        ok = ok && r.agreed && r.finished;
        all.games += r.games, all.host_kills += r.host_kills, all.matches += r.matches, all.kills += r.kills;
        all.deaths += r.deaths, all.taken += r.taken, all.errors += r.errors;
        all.bytes_per_client_per_second +=
            r.bytes_per_client_per_second / static_cast<double>(reports.size());
        all.slowest_mean_ms = std::max(all.slowest_mean_ms, r.slowest_mean_ms);
        all.slowest_max_ms = std::max(all.slowest_max_ms, r.slowest_max_ms);
        for (const auto& [line, n] : r.error_lines) errors[line] += n;
    }
    const int agreed = static_cast<int>(
        std::count_if(reports.begin(), reports.end(), [](const auto& r) { return r.agreed; }));
    std::printf("overall: %zu rooms ran (%d asked), %d agree; %d games, %d hosts killed, %d matches, %d "
                "kills, %d deaths, "
                "%d items taken;\n    %.0f bytes/s per client, slowest game %.2f ms a frame (worst %.1f ms), "
                "%d error lines\n",
                reports.size(), asked, agreed, all.games, all.host_kills, all.matches, all.kills, all.deaths,
                all.taken, all.bytes_per_client_per_second, all.slowest_mean_ms, all.slowest_max_ms,
                all.errors);
    std::vector<std::pair<int, std::string>> common;
    for (const auto& [line, n] : errors) common.emplace_back(n, line);
    std::sort(common.rbegin(), common.rend());
    for (size_t i = 0; i < common.size() && i < 8; ++i)
        std::printf("    %6d x %s\n", common[i].first, common[i].second.c_str());
    const relay::Counts c = relay.counts();
    if (o.relay)
        std::printf("relay: up %llu datagrams (%llu bytes), down %llu (%llu bytes); lost %llu, cut %llu, "
                    "duplicated %llu, "
                    "reordered %llu\n",
                    (unsigned long long)c.up, (unsigned long long)c.up_bytes, (unsigned long long)c.down,
                    (unsigned long long)c.down_bytes, (unsigned long long)c.lost, (unsigned long long)c.cut,
                    (unsigned long long)c.duplicated, (unsigned long long)c.reordered);
    if (srv.pid > 0) {
        long warm = 0, end = 0;
        const bool flat = srv.flat(warm, end);
        int status = 0;
        const bool clean = srv.stop(status);
        const double span = std::max(1e-3, srv.t_end - srv.t_start);
        const auto said = srv.reports();
        std::printf("server: %d players in %zu rooms at %.1f %% of a core; memory %ld KiB after warm-up, %ld "
                    "KiB at the "
                    "end (%s); %s; %zu sanitizer lines\n",
                    o.players * static_cast<int>(reports.size()), reports.size(),
                    100 * (srv.cpu_end - srv.cpu_start) / span, warm, end, flat ? "flat" : "GROWING",
                    clean ? "stopped cleanly" : "did NOT stop cleanly", said.size());
        for (size_t i = 0; i < said.size() && i < 10; ++i) std::printf("    %s\n", said[i].c_str());
        ok = ok && flat && clean && said.empty();
    }
    std::printf("%s\n", ok ? "holdout-load: passed" : "holdout-load: FAILED");
    return ok ? 0 : 1;
}
