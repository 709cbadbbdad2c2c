#include "flow/g_currentgame.h"

#include "flow/KD_mng.h"
#include "flow/g_console.h"
#include "flow/g_mang.h"
#include "flow/ui_state.h"
#include "platform/core/world.h"
#include "platform/net/net.h"

#include <charconv>
#include <cmath>

PLAT_COMPONENT(g_currentgame)

using plat::SceneObject;

namespace {
// A whole number without a decimal point, anything else in its shortest form.
std::string number_text(float v) {
    if (std::isfinite(v) && v == std::floor(v) && std::fabs(v) < 1e9f)
        return std::to_string(static_cast<long long>(v));
    char buf[32];
    const auto r = std::to_chars(buf, buf + sizeof buf, v);
    return std::string(buf, r.ptr);
}

SceneObject* local_character() {
    const g_mang* gm = g_mang::instance();
    SceneObject* p = gm ? gm->player.get() : nullptr;
    return p && !p->is_destroyed() ? p : nullptr;
}

const char* state_name(game_state s) {
    const auto names = plat::EnumNames<game_state>::names();
    const auto i = static_cast<size_t>(s);
    return i < names.size() ? names[i] : "?";
}

bool single_player() {
    const g_mang* gm = g_mang::instance();
    return gm && gm->issingleplayer;
}
} // namespace

void g_currentgame::operations(plat::Ops<g_currentgame>& o) {
    // Only the host runs the match.
    o.remote("start_round", &g_currentgame::start_round, plat::From::host);
    o.remote("winner", &g_currentgame::winner, plat::From::host);
    o.remote("start_game_again", &g_currentgame::start_game_again, plat::From::host);
}

void g_currentgame::on_update() {
    local_player_frame();
    if (world().service<plat::Net>().is_host()) host_frame();
}

void g_currentgame::local_player_frame() {
    g_players_mng* pm = g_players_mng::ins.get();
    if (!pm) return;
    SceneObject* me = local_character();
    // Without a character at all the wait runs too: a player who joined during a match spawns
    // from the GetStarted screen once it is over.
    if (!pm->is_alive(me) && respawn_timer <= respawn_max_timer) respawn_timer += world().dt();
    if (current_state == game_state::ongoing && me && pm->is_active(me) && !pm->is_alive(me)) {
        // Still standing at a home point while the match runs: watch until the next one.
        if (g_mang* gm = g_mang::instance(); gm && gm->ui) gm->ui->changestateto("Spectate");
        pm->remove_from_leaderboard(me);
        world().service<plat::Net>().destroy(me);
    } else if (current_state == game_state::starting && !pm->is_alive(me)) {
        // Nobody is alive during a countdown; a peer that is has had the host's "start_round"
        // before the stream told it the countdown was over, and keeps the wait that respawn gave.
        respawn_max_timer = 2;
    }
}

void g_currentgame::host_frame() {
    const g_players_mng* pm = g_players_mng::ins.get();
    const int n = pm ? static_cast<int>(pm->active_players.size()) : 0;
    const float dt = world().dt();
    // One frame can pass through several states.
    if (current_state == game_state::waiting) {
        stat_string = "Waiting For Players";
        if (n >= min_players) ChangeState(game_state::starting);
    }
    if (current_state == game_state::starting) {
        if (!single_player())
            if (g_mang* gm = g_mang::instance()) gm->coins = 0;
        timer += dt;
        stat_string = "Game Starting in " + number_text(lobby_duration - std::floor(timer));
        if (timer >= lobby_duration) ChangeState(game_state::ongoing);
    }
    if (current_state == game_state::ongoing) {
        // Alone in single-player, the match is the player's survival: it goes on while the one
        // player lives and ends once the character is out of it (dead), instead of ending at once
        // for a lone survivor.
        const bool alone = single_player();
        if (n == 0) {
            stat_string = " ";
            timer = 0;
            if (alone && local_character()) ChangeState(game_state::ended);
        } else if (n >= 2) {
            stat_string = std::to_string(n - 1) + " more Players live";
            timer = 0;
        } else if (alone || g_console::on(&g_console::devmode)) {
            stat_string = std::to_string(n - 1) + " Players alive";
        } else {
            ChangeState(game_state::ended);
        }
    }
    if (current_state == game_state::ended) {
        timer += dt;
        stat_string =
            "Game Starting in " + std::to_string(static_cast<int>(pause_after_match - std::floor(timer)));
        if (timer >= pause_after_match) ChangeState(game_state::waiting);
    }
}

void g_currentgame::ChangeState(game_state s) {
    plat::log(std::string("match ") + state_name(current_state) + " -> " + state_name(s));
    if (s == game_state::ongoing) rpc_all("start_round");
    if (current_state == game_state::ended) {
        plat::Net& net = world().service<plat::Net>();
        if (g_players_mng* pm = g_players_mng::ins.get()) {
            // A copy: each character leaves the list as it goes.
            const std::vector<plat::Ref<SceneObject>> all = pm->active_players;
            for (const auto& r : all)
                if (SceneObject* p = r.get(); p && !p->is_destroyed()) net.destroy(p);
        }
        rpc_all("start_game_again");
    }
    current_state = s;
    timer = 0;
    if (s == game_state::ended) {
        rpc_all("winner");
    } else if (s == game_state::ongoing) {
        if (g_mang* gm = g_mang::instance(); gm && gm->ui) gm->ui->makeafade();
    }
}

void g_currentgame::rpc_all(const char* name) {
    plat::NetIdentity* id = get<plat::NetIdentity>();
    if (!id) return plat::log(std::string("g_currentgame: no network identity to send ") + name + " through");
    id->rpc(name, plat::RpcTarget::all);
}

void g_currentgame::start_round() {
    if (g_mang* gm = g_mang::instance())
        gm->respawn_player();
    else
        plat::log("start_round: no game manager");
}

void g_currentgame::winner() {
    if (KD_mng* kd = KD_mng::ins.get()) kd->reset_kills();
    g_mang* gm = g_mang::instance();
    if (!gm || !gm->ui) return plat::log("winner: no screens to show the end of the match on");
    const g_players_mng* pm = g_players_mng::ins.get();
    const bool survived = pm && pm->is_alive(local_character());
    gm->ui->changestateto(show_gameover ? "GameOver" : survived ? "reward_exit" : "loose_exit");
}

void g_currentgame::start_game_again() {
    if (g_mang* gm = g_mang::instance())
        gm->random_home_spawn();
    else
        plat::log("start_game_again: no game manager");
}

void g_currentgame::respawned() {
    respawn_timer = 0;
    respawn_max_timer *= 1.4f;
}

void g_currentgame::on_stream(plat::NetStream& s) {
    if (s.writing()) {
        s.write(static_cast<int>(current_state));
        s.write(stat_string);
        return;
    }
    int state = 0;
    std::string text;
    if (!s.read(state) || !s.read(text)) return;
    if (state < static_cast<int>(game_state::none) || state > static_cast<int>(game_state::ended)) {
        plat::log("match state " + std::to_string(state) + " from actor " + std::to_string(s.sender()) +
                  " is not a state; dropped");
        return;
    }
    current_state = static_cast<game_state>(state);
    stat_string = std::move(text);
}
