#include "apps/load/room.h"

#include "apps/load/agree.h"
#include "platform/core/world.h"
#include "platform/net/net.h"

#include <algorithm>
#include <chrono>
#include <cstdio>

namespace load {

namespace {
// Waits for the network count in wall time, whatever pace the frames go at.
double wall() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}
constexpr float kMakeWithin = 60;     // seconds for the room to be made
constexpr float kWaitTurnAtMost = 20; // for the rooms before it to show, before making it anyway
constexpr float kSettleAtMost = 25;   // for every game to be back in the room
constexpr int kChecks = 10;           // half a second apart
constexpr float kLeaveAtMost = 10;
} // namespace

Room::Room(RoomSettings s) : s_(std::move(s)), next_seed_(s_.seed * 1000 + 1), phase_wall_(wall()) {
    add_game({bot::Plan::Mode::lobby, {}});
}

void Room::add_game(bot::Plan plan) {
    GameSettings g;
    g.seed = next_seed_++;
    g.name = "r" + std::to_string(s_.index + 1) + "g" + std::to_string(report_.games + games_.size() + 1);
    g.data = s_.data;
    g.server = s_.server;
    if (!s_.logs.empty()) g.log = s_.logs + "/" + g.name + ".log";
    g.plan = std::move(plan);
    games_.push_back(std::make_unique<Game>(g));
}

void Room::retire(Game& g) {
    RoomReport& r = report_;
    ++r.games;
    r.kills += g.summary().paid_kills;
    r.deaths += g.summary().deaths;
    r.taken += g.bot().tally().taken;
    r.matches = std::max(r.matches, g.bot().tally().matches);
    const GameStats& st = g.stats();
    if (st.seconds > 0)
        r.bytes_per_client_per_second +=
            (static_cast<double>(st.wire_bytes) / st.seconds - r.bytes_per_client_per_second) / r.games;
    if (st.frames > 0) {
        const double mean = st.frame_ms_sum / static_cast<double>(st.frames);
        if (mean > r.slowest_mean_ms) r.slowest_mean_ms = mean;
    }
    r.slowest_max_ms = std::max(r.slowest_max_ms, st.frame_ms_max);
    r.errors += st.errors;
    for (const auto& [line, n] : st.error_lines) r.error_lines[line] += n;
}

void Room::fail(const std::string& why) {
    say("fails: " + why);
    report_.failure = why;
    phase_ = Phase::leave;
    phase_time_ = 0, phase_wall_ = wall();
    for (auto& g : games_) g->bot().set_plan({bot::Plan::Mode::leave, {}});
}

void Room::say(const std::string& what) const {
    std::fprintf(stderr, "room %d%s at %.1f s: %s\n", s_.index + 1,
                 report_.room.empty() ? "" : (" \"" + report_.room + "\"").c_str(), time_, what.c_str());
}

void Room::tick(float dt) {
    if (phase_ == Phase::done) return;
    for (auto& g : games_) g->step(dt);
    time_ += dt;
    phase_time_ += dt;
    Game& first = *games_.front();
    switch (phase_) {
    case Phase::make: {
        const plat::Net& net = first.world().service<plat::Net>();
        if (first.in_room()) {
            report_.room = first.room();
            // Should it come back to the menu, it goes back into its room.
            first.bot().set_plan({bot::Plan::Mode::join, report_.room});
            phase_ = Phase::play;
            phase_time_ = 0, phase_wall_ = wall();
            next_kill_ = s_.kill_every;
            say("made");
            break;
        }
        const bool my_turn =
            static_cast<int>(net.room_list().size()) == s_.index || wall() - phase_wall_ > kWaitTurnAtMost;
        if (net.in_lobby() && my_turn && first.bot().plan().mode == bot::Plan::Mode::lobby)
            first.bot().set_plan({bot::Plan::Mode::create, {}});
        if (wall() - phase_wall_ > kMakeWithin)
            fail("the room was not made within " + std::to_string(int(kMakeWithin)) + " s");
        break;
    }
    case Phase::play: {
        if (joiners_started_ < s_.players - 1 && phase_time_ >= next_join_) {
            add_game({bot::Plan::Mode::join, report_.room});
            ++joiners_started_;
            next_join_ = phase_time_ + s_.join_every;
        }
        if (restart_at_ >= 0 && phase_time_ >= restart_at_) {
            add_game({bot::Plan::Mode::join, report_.room});
            restart_at_ = -1;
        }
        if (s_.kill_every > 0 && phase_time_ >= next_kill_ && restart_at_ < 0 && games_.size() > 1) {
            auto host =
                std::find_if(games_.begin(), games_.end(), [](const auto& g) { return g->is_host(); });
            if (host != games_.end()) {
                (*host)->world().log().write("load: the host's game is killed");
                (*host)->vanish();
                retire(**host);
                games_.erase(host);
                ++report_.host_kills;
                say("the host's game killed");
                restart_at_ = phase_time_ + s_.restart_after;
                next_kill_ = phase_time_ + s_.kill_every;
            }
        }
        if (phase_time_ >= s_.seconds) {
            if (restart_at_ >= 0) add_game({bot::Plan::Mode::join, report_.room});
            restart_at_ = -1;
            for (auto& g : games_) {
                bot::Plan rest{bot::Plan::Mode::rest, {}};
                // Who is not back in the room yet still goes in, then rests.
                if (!g->in_room()) rest = {bot::Plan::Mode::join, report_.room};
                g->bot().set_plan(rest);
            }
            phase_ = Phase::settle;
            phase_time_ = 0, phase_wall_ = wall();
            say("played; the bots rest");
        }
        break;
    }
    case Phase::settle: {
        bool all_in = true;
        for (auto& g : games_) {
            if (g->in_room() && g->bot().plan().mode == bot::Plan::Mode::join)
                g->bot().set_plan({bot::Plan::Mode::rest, {}});
            all_in = all_in && g->in_room();
        }
        if ((all_in && phase_time_ >= s_.settle) || wall() - phase_wall_ > kSettleAtMost) {
            say(all_in ? "every game in the room; checks" : "not every game came back; checks");
            phase_ = Phase::check;
            phase_time_ = 0, phase_wall_ = wall();
        }
        break;
    }
    case Phase::check: {
        if (wall() - phase_wall_ < 0.5) break;
        phase_wall_ = wall();
        std::vector<plat::World*> peers;
        for (auto& g : games_)
            if (g->in_room()) peers.push_back(&g->world());
        std::vector<std::string> notes;
        std::vector<std::string> d = disagreements(peers, &notes);
        for (auto& g : games_)
            if (!g->in_room()) {
                std::string last;
                const auto& r = g->recent();
                for (size_t i = r.size() > 6 ? r.size() - 6 : 0; i < r.size(); ++i) last += " | " + r[i];
                d.push_back(g->settings().name + " is not in the room; its last lines" + last);
            }
        ++checks_;
        if (d.empty() || checks_ >= kChecks) {
            report_.agreed = d.empty();
            say(d.empty() ? "the peers agree" : "the peers disagree: " + d.front());
            report_.disagreements = std::move(d);
            report_.notes = std::move(notes);
            phase_ = Phase::leave;
            phase_time_ = 0, phase_wall_ = wall();
            for (auto& g : games_) g->bot().set_plan({bot::Plan::Mode::leave, {}});
        }
        break;
    }
    case Phase::leave: {
        const bool out =
            std::none_of(games_.begin(), games_.end(), [](const auto& g) { return g->in_room(); });
        if (out || wall() - phase_wall_ > kLeaveAtMost) {
            for (auto& g : games_) retire(*g);
            games_.clear();
            report_.finished = report_.failure.empty();
            say(out ? "everyone left" : "left, some games still in the room");
            phase_ = Phase::done;
        }
        break;
    }
    case Phase::done:
        break;
    }
}

} // namespace load
