// The fault relay as a program: games connect to it instead of the room server, and what passes
// suffers the faults asked for. Ctrl-C stops it and prints what went through.
#include "apps/relay/fault_relay.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace {
volatile std::sig_atomic_t g_stop = 0;
void on_signal(int) {
    g_stop = 1;
}

void usage() {
    std::fprintf(stderr,
                 "usage: holdout-relay --server-port N [--port N] [--seed S]\n"
                 "         [--loss F] [--delay MS] [--jitter MS] [--reorder F] [--duplicate F]   both ways\n"
                 "         [--up-loss F] [--down-loss F] ... the same for one way\n"
                 "         [--partition-every S --partition-ms MS]   cuts one game off now and then\n");
}
} // namespace

int main(int argc, char** argv) {
    relay::Settings s;
    double partition_every = 0;
    int partition_ms = 3000;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--help" || a == "-h") return usage(), 0;
        if (i + 1 >= argc)
            return std::fprintf(stderr, "holdout-relay: %s needs a value\n", a.c_str()), usage(), 2;
        const char* v = argv[++i];
        char* end = nullptr;
        const double x = std::strtod(v, &end);
        if (*end || !*v) return std::fprintf(stderr, "holdout-relay: bad value %s for %s\n", v, a.c_str()), 2;
        auto both = [&](float relay::Faults::*field) { s.up.*field = s.down.*field = static_cast<float>(x); };
        if (a == "--port")
            s.port = static_cast<int>(x);
        else if (a == "--server-port")
            s.server_port = static_cast<int>(x);
        else if (a == "--seed")
            s.seed = static_cast<uint64_t>(x);
        else if (a == "--loss")
            both(&relay::Faults::loss);
        else if (a == "--delay")
            both(&relay::Faults::delay_ms);
        else if (a == "--jitter")
            both(&relay::Faults::jitter_ms);
        else if (a == "--reorder")
            both(&relay::Faults::reorder);
        else if (a == "--duplicate")
            both(&relay::Faults::duplicate);
        else if (a == "--up-loss")
            s.up.loss = static_cast<float>(x);
        else if (a == "--down-loss")
            s.down.loss = static_cast<float>(x);
        else if (a == "--up-delay")
            s.up.delay_ms = static_cast<float>(x);
        else if (a == "--down-delay")
            s.down.delay_ms = static_cast<float>(x);
        else if (a == "--partition-every")
            partition_every = x;
        else if (a == "--partition-ms")
            partition_ms = static_cast<int>(x);
        else
            return std::fprintf(stderr, "holdout-relay: unknown argument %s\n", a.c_str()), usage(), 2;
    }
    relay::FaultRelay r(s);
    std::string error;
    if (!r.start(&error)) return std::fprintf(stderr, "holdout-relay: %s\n", error.c_str()), 1;
    std::printf("holdout-relay: games connect to 127.0.0.1:%d, the server is 127.0.0.1:%d\n", r.port(),
                s.server_port);
    std::fflush(stdout);
    std::signal(SIGINT, on_signal);
    std::signal(SIGTERM, on_signal);
    uint64_t turn = s.seed;
    long polls = 0;
    while (!g_stop) {
        r.poll(5);
        // Roughly every `partition_every` seconds (polls wait at most 5 ms): one game cut off.
        if (partition_every > 0 && ++polls % static_cast<long>(partition_every * 200) == 0) {
            const auto ports = r.game_ports();
            turn = turn * 6364136223846793005ULL + 1442695040888963407ULL;
            if (!ports.empty())
                r.partition(relay::Way::both, partition_ms, ports[(turn >> 33) % ports.size()]);
        }
    }
    const relay::Counts c = r.counts();
    std::printf("holdout-relay: up %llu (%llu bytes), down %llu (%llu bytes); lost %llu, cut %llu, "
                "duplicated %llu, reordered %llu; %zu games\n",
                (unsigned long long)c.up, (unsigned long long)c.up_bytes, (unsigned long long)c.down,
                (unsigned long long)c.down_bytes, (unsigned long long)c.lost, (unsigned long long)c.cut,
                (unsigned long long)c.duplicated, (unsigned long long)c.reordered, c.games);
    return 0;
}
