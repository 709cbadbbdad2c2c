// The room server for multiplayer: keeps the lobby and the rooms of every game that connects, and
// relays their messages. Runs until SIGINT or SIGTERM, then tells every game that it stops.
// With --directory it shares one lobby with the other servers of the same Redis.
#include "platform/net/enet_server.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

namespace {
// Written in the signal handler and read by the loop in main; volatile makes the loop read it
// afresh on each pass, and sig_atomic_t makes the handler's write indivisible.
volatile std::sig_atomic_t stop_asked = 0;

// Only sets the flag, because a handler may interrupt code at any point, where logging or network
// calls would not be async-signal-safe. The shutdown itself runs in main once the loop sees the
// flag.
void on_signal(int) {
    stop_asked = 1;
}

void usage() {
    std::fprintf(
        stderr,
        "usage: holdout-server [--bind ADDR] [--port N] [--max-peers N] [--max-rooms N]\n"
        "                      [--regions eu,us,...] [--version V] [--messages N] [--bytes N]\n"
        "                      [--max-message N] [--hello-ms N] [--timeout-ms N]\n"
        "                      [--directory HOST:PORT [--advertise HOST:PORT] [--directory-ttl-ms N]\n"
        "                       [--directory-password-file FILE]] [--reconnect-s N] [--missed N]\n"
        "  --bind ADDR      address to listen on (default 127.0.0.1; 0.0.0.0 for every one)\n"
        "  --port N         UDP port (default %d; 0 picks a free one)\n"
        "  --max-peers N    games connected at once (default 64)\n"
        "  --max-rooms N    rooms at once (default 256)\n"
        "  --regions LIST   regions served, comma-separated (default: every region)\n"
        "  --version V      game version accepted (default 1.0; \"\" for any)\n"
        "  --messages N     messages a game may send per second (default 300)\n"
        "  --bytes N        bytes a game may send per second (default 262144)\n"
        "  --max-message N  bytes of the largest message (default 65536)\n"
        "  --hello-ms N     time a game has to say hello (default 5000)\n"
        "  --timeout-ms N   a game that stops answering is gone after this (default %d)\n"
        "  --reconnect-s N  a game whose connection is lost keeps its seat this long (default 30;\n"
        "                   0: it leaves at once)\n"
        "  --missed N       messages kept for a lost game; past them it leaves (default 1024)\n"
        "  --directory HOST:PORT  the Redis that several servers share (default: none, alone)\n"
        "  --advertise HOST:PORT  where games reach this server (default: --bind and --port)\n"
        "  --directory-ttl-ms N   a server that stops is out of the directory after this (default 5000)\n"
        "  --directory-password-file FILE  the Redis password, the file's first line; or set\n"
        "                   HOLDOUT_DIRECTORY_PASSWORD (default: none)\n",
        plat::kDefaultServerPort, plat::kNetTimeoutMs);
}

// True only if the whole text is a decimal number within low and high, both included. out is
// written even on failure, so use it only after true.
bool number(const char* text, long low, long high, long& out) {
    char* end = nullptr;
    out = std::strtol(text, &end, 10);
    // An empty text leaves end at its terminator just as a full parse does, so *text rules it out;
    // "12x" fails because end stops at the x. A number too big for long comes back as the limit of
    // long and fails the range check.
    return *text && !*end && out >= low && out <= high;
}

// Empty items are dropped: "eu,,us" gives eu and us, and an empty list gives an empty vector.
std::vector<std::string> split(const std::string& list) {
    std::vector<std::string> out;
    size_t from = 0;
    while (from <= list.size()) {
        // Without a further comma, find returns npos; min turns that into the list's end, so the
        // last item is cut there and from then passes the size, which ends the loop.
        const size_t comma = std::min(list.find(',', from), list.size());
        if (comma > from) out.push_back(list.substr(from, comma - from));
        from = comma + 1;
    }
    return out;
}

bool parse(int argc, char** argv, plat::EnetServerSettings& s) {
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--help" || a == "-h") {
            usage();
            std::exit(0);
        }
        if (i + 1 >= argc)
            return std::fprintf(stderr, "holdout-server: unknown or incomplete %s\n", a.c_str()), false;
        const char* v = argv[++i];
        long n = 0;
        auto count = [&](long low, long high) {
            if (number(v, low, high, n)) return true;
            std::fprintf(stderr, "holdout-server: %s needs a number from %ld to %ld, not %s\n", a.c_str(),
                         low, high, v);
            return false;
        };
        if (a == "--bind") {
            s.bind = v;
        } else if (a == "--port") {
            if (!count(0, 65535)) return false;
            s.port = static_cast<int>(n);
        } else if (a == "--max-peers") {
            if (!count(1, 4000)) return false;
            s.max_peers = static_cast<size_t>(n);
        } else if (a == "--max-rooms") {
            if (!count(1, 100000)) return false;
            s.limits.rooms = static_cast<size_t>(n);
        } else if (a == "--regions") {
            s.regions = split(v);
        } else if (a == "--version") {
            s.version = v;
        } else if (a == "--messages") {
            if (!count(1, 1000000)) return false;
            s.messages_per_second = static_cast<int>(n);
        } else if (a == "--bytes") {
            if (!count(1024, 1L << 30)) return false;
            s.bytes_per_second = static_cast<int>(n);
        } else if (a == "--max-message") {
            if (!count(64, 4L << 20)) return false;
            s.max_message = static_cast<size_t>(n);
        } else if (a == "--hello-ms") {
            if (!count(100, 600000)) return false;
            s.hello_ms = static_cast<int>(n);
        } else if (a == "--timeout-ms") {
            if (!count(200, 600000)) return false;
            s.timeout_ms = static_cast<int>(n);
        } else if (a == "--directory") {
            s.directory.address = v;
        } else if (a == "--advertise") {
            s.directory.advertise = v;
        } else if (a == "--directory-ttl-ms") {
            if (!count(100, 600000)) return false;
            s.directory.ttl_ms = static_cast<int>(n);
        } else if (a == "--directory-password-file") {
            std::ifstream in(v);
            std::string first;
            if (!in || !std::getline(in, first))
                return std::fprintf(stderr, "holdout-server: cannot read the password file %s\n", v), false;
            s.directory.password = first;
        } else if (a == "--reconnect-s") {
            if (!count(0, 3600)) return false;
            s.limits.reconnect_s = static_cast<double>(n);
        } else if (a == "--missed") {
            if (!count(1, 1000000)) return false;
            s.limits.missed = static_cast<size_t>(n);
        } else {
            std::fprintf(stderr, "holdout-server: unknown argument %s\n", a.c_str());
            return false;
        }
    }
    if (!s.directory.address.empty()) {
        if (s.directory.password.empty())
            if (const char* env = std::getenv("HOLDOUT_DIRECTORY_PASSWORD")) s.directory.password = env;
        if (s.directory.advertise.empty() && (s.bind == "0.0.0.0" || s.bind == "::"))
            return std::fprintf(stderr, "holdout-server: --directory with --bind %s needs --advertise\n",
                                s.bind.c_str()),
                   false;
    }
    return true;
}
} // namespace

int main(int argc, char** argv) {
    plat::EnetServerSettings settings;
    settings.limits.reconnect_s = 30;
    if (!parse(argc, argv, settings)) {
        usage();
        return 2;
    }
    plat::EnetServer server(settings);
    server.log().set_echo(true);
    std::string error;
    if (!server.start(&error)) {
        std::fprintf(stderr, "holdout-server: %s\n", error.c_str());
        return 1;
    }
    std::signal(SIGINT, on_signal);
    std::signal(SIGTERM, on_signal);
    while (!stop_asked) server.poll(50);
    server.stop();
    return 0;
}
