// The game: loads the built-in level and plays it. Without a window (for now always) it plays
// headless: a bot at the controls starts a single-player game and the log tells what happens.
#include "platform/core/world.h"
#include "platform/data/data.h"
#include "platform/net/enet_link.h"
#include "platform/net/net.h"
#include "platform/prefs/prefs.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <thread>

namespace {
struct Options {
    bool headless = false;
    long frames = -1;             // until stopped
    std::optional<uint64_t> seed; // from the system's entropy unless given
    std::string data = "data";
    std::string prefs;  // default: the user's data folder
    std::string server; // HOST:PORT for every region; default: data/regions.json
};

void usage() {
    std::fprintf(stderr, "usage: holdout [--headless] [--frames N] [--seed S] [--data DIR] [--prefs FILE] "
                         "[--server HOST:PORT]\n");
}

bool parse(int argc, char** argv, Options& o) {
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        auto value = [&](const char* what) -> const char* {
            if (i + 1 >= argc) {
                std::fprintf(stderr, "holdout: %s needs a value\n", what);
                return nullptr;
            }
            return argv[++i];
        };
        if (a == "--headless") {
            o.headless = true;
        } else if (a == "--frames" || a == "--seed" || a == "--data" || a == "--prefs" || a == "--server") {
            const char* v = value(a.c_str());
            if (!v) return false;
            char* end = nullptr;
            if (a == "--frames") {
                o.frames = std::strtol(v, &end, 10);
                if (*end || o.frames < 0)
                    return std::fprintf(stderr, "holdout: bad frame count %s\n", v), false;
            } else if (a == "--seed") {
                o.seed = std::strtoull(v, &end, 10);
                if (*end || !*v) return std::fprintf(stderr, "holdout: bad seed %s\n", v), false;
            } else if (a == "--data") {
                o.data = v;
            } else if (a == "--server") {
                o.server = v;
            } else {
                o.prefs = v;
            }
        } else if (a == "--help" || a == "-h") {
            usage();
            std::exit(0);
        } else {
            std::fprintf(stderr, "holdout: unknown argument %s\n", a.c_str());
            return false;
        }
    }
    return true;
}
} // namespace

int main(int argc, char** argv) {
    Options opt;
    if (!parse(argc, argv, opt)) {
        usage();
        return 2;
    }
    const uint64_t seed = opt.seed ? *opt.seed : plat::Random::fresh_seed();
    plat::World world({seed, "holdout"});
    world.log().set_echo(true);
    world.log().write("seed " + std::to_string(seed) + " (--seed " + std::to_string(seed) +
                      " repeats this run)");
    {
        plat::World::Scope scope(world);
        plat::Prefs& prefs = world.service<plat::Prefs>();
        prefs.open(opt.prefs.empty() ? plat::Prefs::default_path() : opt.prefs);
        plat::data::install(world, opt.data);
        plat::RegionAddresses regions;
        std::string error;
        if (opt.server.empty() && !plat::read_regions(opt.data + "/regions.json", regions, &error))
            plat::log("no multiplayer servers: " + error);
        world.service<plat::Net>().set_link_factory(plat::enet_links(regions, opt.server));
        if (!world.load_scene_now(0)) {
            std::fprintf(stderr, "holdout: the level in %s could not be loaded\n", opt.data.c_str());
            return 1;
        }
    }
    if (!opt.headless) plat::log("no window in this build: playing headless");

    const float dt = 1.0f / 60.0f;
    for (long f = 0; opt.frames < 0 || f < opt.frames; ++f) {
        // The bot at the menu: start a single-player game once the menu is up.
        if (f == 2)
            if (plat::SceneObject* gm = world.find("game_manager")) gm->send("beginsingleplayer");
        world.step(dt);
        // A run without a frame limit is played in real time.
        if (opt.frames < 0) std::this_thread::sleep_for(std::chrono::microseconds(16667));
    }
    return 0;
}
