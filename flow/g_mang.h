// The game manager: starts single-player and multiplayer games, spawns the local character,
// relays announcements and ends a game by saving and reloading the scene.
#pragma once

#include "platform/core/component.h"
#include "platform/core/listeners.h"

#include <string>
#include <vector>

class ui_state;
class loader;
class p_cam;
class item_chooser;

class g_mang : public plat::Component, public plat::NetListener {
public:
    static g_mang* instance() { return _instance.get(); }

    bool issingleplayer = false;
    std::vector<plat::Ref<plat::SceneObject>> spawns;   // configured: match spawn points
    std::vector<plat::Ref<plat::SceneObject>> h_spawns; // configured: home spawn points
    plat::Ref<plat::SceneObject> player;                // the local character
    plat::Ref<ui_state> ui;                             // configured
    plat::Ref<loader> load;                             // configured
    plat::Ref<p_cam> pcam;                              // configured
    plat::Ref<item_chooser> item_choose;                // configured
    std::string name;
    int spawn_id = 0; // configured
    int coins = 0;
    std::string player_template_name; // configured
    std::string messeg;               // configured

    void describe(plat::Fields& f) override;
    static void operations(plat::Ops<g_mang>& o);
    void on_create() override;
    void on_update() override;

    void loadname();
    void save_name(const std::string& _name);
    void beginsingleplayer();
    void createroom();
    void join_game(const std::string& rti);
    void random_home_spawn();
    void respawn_player();
    void public_announcement(const std::string& srt);
    void playerdied();
    void finish_game();
    void quit();
    void get_rewarded();

    // Reactions to the network service.
    void on_connected_to_master() override;
    void on_joined_room() override;

private:
    // Spawns at a point of `points`; null when there is none.
    plat::SceneObject* spawn_at(const std::vector<plat::Ref<plat::SceneObject>>& points, const char* which);
    static inline plat::Instance<g_mang> _instance;
};
