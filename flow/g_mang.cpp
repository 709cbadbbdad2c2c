#include "flow/g_mang.h"
#include "flow/ui_settings.h"

#include "flow/g_console.h"
#include "flow/g_currentgame.h"
#include "flow/loader.h"
#include "flow/p_nets_sync.h"
#include "flow/p_score.h"
#include "flow/ui_state.h"
#include "hud/ui_ingame.h"
#include "items/item_chooser.h"
#include "items/p_items.h"
#include "platform/core/world.h"
#include "platform/input/input.h"
#include "platform/net/net.h"
#include "platform/prefs/prefs.h"
#include "player/p_cam.h"

PLAT_COMPONENT(g_mang)

using plat::SceneObject;

void g_mang::describe(plat::Fields& f) {
    f("spawns", spawns)("h_spawns", h_spawns)("ui", ui)("load", load)("pcam", pcam)("item_choose",
                                                                                    item_choose);
    f("spawn_id", spawn_id)("player_template_name", player_template_name)("messeg", messeg);
}

void g_mang::operations(plat::Ops<g_mang>& o) {
    // Open to any sender, because each peer announces its own arrival to the room.
    o.remote("public_announcement", &g_mang::public_announcement, plat::From::anyone);
    // Screen buttons are bound to these in the level data.
    o("beginsingleplayer", &g_mang::beginsingleplayer)("createroom", &g_mang::createroom);
    o("join_game", &g_mang::join_game)("finish_game", &g_mang::finish_game)("quit", &g_mang::quit);
    o("save_name", &g_mang::save_name)("respawn_player", &g_mang::respawn_player);
}

void g_mang::on_create() {
    _instance = this;
    loadname();
    ui_settings::apply_volume(world());
    world().clock().target_frame_rate = 60;
}

void g_mang::loadname() {
    plat::Prefs& prefs = world().service<plat::Prefs>();
    if (prefs.has_key("p_name"))
        name = prefs.get_string("p_name");
    else
        name = "Player" + std::to_string(world().random().range(0, 10000));
}

void g_mang::save_name(const std::string& _name) {
    name = _name;
    world().service<plat::Prefs>().set_string("p_name", name);
}

void g_mang::beginsingleplayer() {
    // A second press while the game starts or runs would reset the coins and join again.
    const plat::NetState state = world().service<plat::Net>().state();
    if (state == plat::NetState::joining || state == plat::NetState::joined) {
        plat::log("beginsingleplayer: a game is already starting or running; ignored");
        return;
    }
    // Before offline mode, so that the master-server reaction does not join a lobby.
    issingleplayer = true;
    world().service<plat::Net>().set_offline(true);
    createroom();
    // The countdown in g_currentgame clears the coins except in single-player, so this sum
    // survives it.
    coins = 4000;
    if (g_currentgame* game = g_currentgame::ins.get()) {
        // One player is enough and the countdown lasts 0 seconds, so once the character is listed
        // as active the host passes from waiting through starting to ongoing within one frame.
        game->min_players = 1;
        game->lobby_duration = 0;
    } else {
        plat::log("beginsingleplayer: no match state in the scene");
    }
    plat::log("single-player: " + std::to_string(coins) + " coins");
}

void g_mang::createroom() {
    plat::Net& net = world().service<plat::Net>();
    const plat::RoomProps props{{"s", std::to_string(spawn_id)}};
    const std::string room =
        net.offline() ? "asas" : "Game " + std::to_string(static_cast<int>(net.room_list().size()) + 1);
    // A room made meanwhile under that name (here or on another server) is not joined: the new
    // room takes the next number.
    net.create_room(room, plat::RoomOptions{}, props);
    if (load) load->start_simple_load();
}

void g_mang::join_game(const std::string& rti) {
    world().service<plat::Net>().join_or_create(rti, plat::RoomOptions{});
    if (load) load->start_simple_load();
}

void g_mang::on_joined_room() {
    plat::Net& net = world().service<plat::Net>();
    plat::log(std::string(net.offline() ? "joined the offline room \"" : "joined room \"") + net.room_name() +
              "\"");
    if (auto* id = get<plat::NetIdentity>())
        id->rpc("public_announcement", plat::RpcTarget::all, {name + " just joined"});
    g_currentgame* game = g_currentgame::ins.get();
    // A latecomer gets no character yet. The GetStarted screen holds the player while the respawn
    // wait in g_currentgame runs.
    if (game && game->current_state == game_state::ongoing) {
        if (ui) ui->changestateto("GetStarted");
        return;
    }
    random_home_spawn();
}

void g_mang::on_connected_to_master() {
    // Single-player sets its flag before going offline, which keeps this reaction out of the
    // lobby.
    if (!issingleplayer) world().service<plat::Net>().join_lobby();
}

// The point is chosen and checked before the old character is destroyed, so an empty list or a
// missing point leaves the player as before. If the creation itself fails, the old character is
// already gone.
SceneObject* g_mang::spawn_at(const std::vector<plat::Ref<SceneObject>>& points, const char* which) {
    if (points.empty()) {
        plat::log(std::string("no ") + which + " spawn points: nobody spawned");
        return nullptr;
    }
    // The upper bound is exclusive: four points give an index from 0 to 3.
    const int a = world().random().range(0, static_cast<int>(points.size()));
    SceneObject* point = points[static_cast<size_t>(a)].get();
    if (!point) {
        plat::log(std::string(which) + " spawn point " + std::to_string(a) + " is missing: nobody spawned");
        return nullptr;
    }
    plat::Net& net = world().service<plat::Net>();
    if (SceneObject* old = player.get(); old && !old->is_destroyed()) net.destroy(old);
    point->set_active(true);
    SceneObject* p = net.instantiate(player_template_name, point->position(), point->rotation());
    if (!p) {
        plat::log("could not create the character " + player_template_name);
        return nullptr;
    }
    p->tag = "Player";
    player = p;
    if (auto* sync = p->get<p_nets_sync>()) sync->player_name = name;
    if (auto* score = p->get<p_score>()) score->refresh();
    plat::log(std::string("spawned ") + name + " at " + which + " point " + point->name);
    return p;
}

void g_mang::random_home_spawn() {
    // When nobody spawned, the current screen stays up instead of an in-game view without a
    // character.
    if (!spawn_at(h_spawns, "home")) return;
    if (ui) ui->changestateto("ingame");
}

// Runs on every peer when the host starts a round, and can also be bound to a button. Unlike a
// home spawn it enters the character in ALIVE_players. Without that entry g_currentgame would take
// an active character for one left at a home point during the match, and destroy it.
void g_mang::respawn_player() {
    SceneObject* p = spawn_at(spawns, "match");
    if (!p) return;
    if (auto* inv = p->get<p_items>()) {
        inv->load_cache_items();
        // What the player chose from the stash comes along into the first life of the match.
        inv->getextraitems();
    }
    // Restarts the wait for the next life and lengthens it by a factor of 1.4, for example from 2
    // seconds to 2.8.
    if (g_currentgame* game = g_currentgame::ins.get()) game->respawned();
    if (ui) ui->changestateto("ingame");
    if (g_players_mng* pm = g_players_mng::ins.get()) pm->ALIVE_players.emplace_back(p);
}

void g_mang::public_announcement(const std::string& srt) {
    if (ui) ui->announcement(srt);
}

// Changes the screen only; the alive list is kept by the method of the same name in g_players_mng.
void g_mang::playerdied() {
    if (ui) ui->changestateto("Spectate");
}

void g_mang::on_update() {
    if (!g_console::on(&g_console::devmode)) return;
    if (!world().service<plat::Input>().touch().key("q")) return;
    // Sent through the network identity to all peers, so this one shows the message by the same
    // path as the others.
    if (auto* id = get<plat::NetIdentity>()) id->rpc("public_announcement", plat::RpcTarget::all, {messeg});
}

void g_mang::finish_game() {
    // Without a character (joined mid-match, or just destroyed) there is nothing carried to keep,
    // but the stash is still written and the game still ends.
    if (SceneObject* p = player.get(); p && !p->is_destroyed()) {
        // Has to come before the disconnect and the scene change, while the character and its
        // items still exist.
        if (auto* inv = p->get<p_items>()) inv->saveitems();
    }
    world().service<plat::Net>().disconnect();
    if (item_choose)
        item_choose->save();
    else
        plat::log("finish_game: no stash to save");
    world().load_scene(0);
}

void g_mang::quit() {
    // Out of the room (and offline mode) first, so the menu can start again and the other peers
    // stop seeing this character; nothing is saved.
    world().service<plat::Net>().disconnect();
    world().load_scene(0);
}

void g_mang::get_rewarded() {
    coins += 10;
    if (ui_ingame* hud = ui_ingame::instance.get()) hud->getrewarded();
}
