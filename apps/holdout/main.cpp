// The game: loads the built-in level and plays it. With a display it opens the window and a person
// plays; without one (or with --headless) a bot at the controls starts a single-player game and the
// log tells what happens.
#include "apps/bot/session.h"
#include "flow/g_console.h"
#include "platform/audio/speaker.h"
#include "platform/core/world.h"
#include "platform/data/data.h"
#include "platform/net/enet_link.h"
#include "platform/net/net.h"
#include "platform/prefs/prefs.h"
#include "platform/render/window.h"
#include "platform/ui/widgets.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <unistd.h>

namespace {
struct Options {
    bool headless = false;
    long frames = -1;             // until stopped
    std::optional<uint64_t> seed; // from the system's entropy unless given
    std::string data = "data";
    std::string prefs;      // default: the user's data folder
    std::string server;     // HOST:PORT for every region; default: data/regions.json
    std::string screenshot; // the last frame as a PNG
    bool bot = false;       // the bot plays in the window too
    std::string room;       // with --server, the bot joins this listed room instead of making one
};

void usage() {
    std::fprintf(stderr,
                 "usage: holdout [--headless] [--bot] [--frames N] [--seed S] [--data DIR] [--prefs FILE]\n"
                 "               [--server HOST:PORT [--room NAME]] [--screenshot FILE.png]\n"
                 "With --server the bot plays multiplayer there: it joins the listed room NAME (waiting\n"
                 "for it to show), or without --room presses \"Create a room\".\n");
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
        } else if (a == "--bot") {
            o.bot = true;
        } else if (a == "--frames" || a == "--seed" || a == "--data" || a == "--prefs" || a == "--server" ||
                   a == "--screenshot" || a == "--room") {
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
            } else if (a == "--screenshot") {
                o.screenshot = v;
            } else if (a == "--room") {
                o.room = v;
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
    if (!o.room.empty() && o.server.empty())
        return std::fprintf(stderr, "holdout: --room needs --server\n"), false;
    return true;
}

// A level without menu buttons (a test's) starts its game by itself.
void start_without_menu(plat::World& world, long frame) {
    if (frame == 2 && world.find_all<plat::Button>().empty())
        if (plat::SceneObject* gm = world.find("game_manager")) gm->send("beginsingleplayer");
}

// The bot's session: its player, what it scored, and when it ends.
// In multiplayer it ends only with its frames, and then leaves the room through the menu.
struct Session {
    Session(plat::World& w, uint64_t seed, long frames, bot::Plan plan)
        : player(w, seed, plan), rules{frames, plan.multiplayer() ? 0 : 3} {}
    bot::Bot player;
    bot::Scorer scorer;
    bot::SessionRules rules;

    // After a frame: false once the session is over.
    bool watch(plat::World& w, long frame) {
        scorer.watch(w, player.tally());
        return !bot::session_over(rules, frame + 1, player.tally());
    }
    void report(plat::World& w) const { w.log().write(bot::describe(scorer.summary())); }
};

// Headless: a fixed step, as fast as it goes with a frame limit, in real time without one or
// when playing over the network.
int play_headless(plat::World& world, const Options& opt, Session& session) {
    const float dt = 1.0f / 60.0f;
    const bool online = session.player.plan().multiplayer();
    auto next = std::chrono::steady_clock::now();
    auto pace = [&] {
        if (opt.frames >= 0 && !online) return;
        next += std::chrono::microseconds(16667);
        if (next < std::chrono::steady_clock::now()) next = std::chrono::steady_clock::now();
        std::this_thread::sleep_until(next);
    };
    for (long f = 0;; ++f) {
        start_without_menu(world, f);
        world.step(dt);
        if (!session.watch(world, f)) break;
        pace();
    }
    if (online) {
        // Out of the room the way a player goes, for at most a few seconds.
        session.player.set_plan({bot::Plan::Mode::leave, {}});
        for (int f = 0; f < 600 && world.service<plat::Net>().in_room(); ++f) {
            world.step(dt);
            pace();
        }
    }
    session.report(world);
    return 0;
}

// With a window: real time, paced to the game's target frame rate (60 when it sets none).
int play(plat::World& world, plat::Window& window, const Options& opt, Session* session) {
    using clock = std::chrono::steady_clock;
    auto last = clock::now();
    auto next = last;
    bool open = true;
    for (long f = 0; open && (opt.frames < 0 || f < opt.frames); ++f) {
        const auto now = clock::now();
        // A long stall (a dragged window, a debugger) counts as a short frame, not a jump.
        const float dt = std::clamp(std::chrono::duration<float>(now - last).count(), 0.0f, 0.1f);
        last = now;
        {
            plat::World::Scope scope(world);
            if (const g_console* c = g_console::instance()) window.set_mobile_mode(c->mobile_mode);
        }
        open = window.poll(world, dt);
        start_without_menu(world, f);
        world.step(f == 0 ? 1.0f / 60.0f : dt);
        if (session && !session->watch(world, f)) open = false;
        const bool last_frame = opt.frames >= 0 && f + 1 == opt.frames;
        window.draw(world, !opt.screenshot.empty() && (last_frame || !open));
        const int rate = world.clock().target_frame_rate > 0 ? world.clock().target_frame_rate : 60;
        next += std::chrono::microseconds(1000000 / std::clamp(rate, 10, 1000));
        if (next < clock::now()) next = clock::now(); // behind: do not rush to catch up
        std::this_thread::sleep_until(next);
    }
    if (session) session->report(world);
    if (!opt.screenshot.empty()) {
        if (window.pixels().rgba.empty()) window.draw(world, true);
        if (!window.save_png(opt.screenshot)) return 1;
    }
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    Options opt;
    if (!parse(argc, argv, opt)) {
        usage();
        return 2;
    }
    const uint64_t seed = opt.seed ? *opt.seed : plat::Random::fresh_seed();
    std::unique_ptr<plat::Speaker> speaker; // outlives the world, whose sources play through it
    std::filesystem::path bot_prefs;        // removed at the end of the run
    struct Remove {
        std::filesystem::path& p;
        ~Remove() {
            if (!p.empty()) std::filesystem::remove(p);
        }
    } remove_bot_prefs{bot_prefs};
    plat::World world({seed, "holdout"});
    world.log().set_echo(true);
    world.log().write("seed " + std::to_string(seed) + " (--seed " + std::to_string(seed) +
                      " repeats this run)");
    {
        plat::World::Scope scope(world);
        plat::Prefs& prefs = world.service<plat::Prefs>();
        // A headless bot plays on preferences of its own, so it neither changes the player's
        // stash nor plays differently with what an earlier run stored.
        if (opt.prefs.empty() && opt.headless) {
            bot_prefs = std::filesystem::temp_directory_path() /
                        ("holdout-bot-" + std::to_string(seed) + "-" + std::to_string(::getpid()) + ".json");
            std::filesystem::remove(bot_prefs);
        }
        prefs.open(!opt.prefs.empty()  ? opt.prefs
                   : bot_prefs.empty() ? plat::Prefs::default_path()
                                       : bot_prefs.string());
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
    std::unique_ptr<plat::Window> window;
    if (!opt.headless) window = plat::Window::open(world.log());
    if (window) speaker = plat::Speaker::open(opt.data + "/sounds", world.log());
    if (speaker) {
        plat::Audio& audio = world.service<plat::Audio>();
        for (const auto& [clip, seconds] : speaker->lengths()) audio.set_clip_length(clip, seconds);
        audio.set_output(speaker.get());
    }
    if (!window && !opt.screenshot.empty()) {
        // No desktop: the picture can still be drawn offscreen.
        plat::WindowOptions o;
        o.offscreen = true;
        window = plat::Window::open(world.log(), o);
        if (!window) world.log().write("screenshot: no way to draw here; " + opt.screenshot + " not written");
    }
    // Headless the bot is at the controls; in the window it plays when asked, or when a picture
    // of a game under way is wanted.
    std::optional<Session> session;
    bot::Plan plan;
    if (!opt.server.empty())
        plan = {opt.room.empty() ? bot::Plan::Mode::create : bot::Plan::Mode::join, opt.room};
    if (!window || opt.bot || !opt.screenshot.empty()) session.emplace(world, seed, opt.frames, plan);
    if (window) return play(world, *window, opt, session ? &*session : nullptr);
    const int played = play_headless(world, opt, *session);
    return opt.screenshot.empty() ? played : 1; // the picture asked for was not made
}
