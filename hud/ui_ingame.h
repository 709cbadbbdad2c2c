// The in-game HUD: the crosshair spread with the weapon, name tags over the other players, one
// marker per other player, the enemy panel, the ammunition panel, and the one-shot feedback other
// parts call (interaction prompt, hit marker, damage flash, reward).
//
// Screen-space elements are placed by the UI convention of platform/ui/widgets.h: pixels, origin
// bottom left, y up; a camera's screen points are used as they are.
#pragma once

#include "platform/core/component.h"
#include "platform/fwd.h"

#include <array>
#include <string>
#include <vector>

class ui_ingame : public plat::Component {
public:
    static inline plat::Instance<ui_ingame> instance;

    // Configured.
    plat::Ref<plat::SceneObject> interactbutton;
    plat::Ref<plat::Text> interact_text;
    plat::Template hiteffect;                             // spawned when the local player is hurt
    plat::Template ui_hit;                                // spawned when the local player's shot hits
    plat::Template reward_template;                       // the reward popup
    plat::Ref<plat::Animator> coin_collector;             // trigger "t"
    plat::Ref<plat::SceneObject> crosshair;               // the crosshair root
    plat::Ref<plat::SceneObject> ammoOBJ;                 // the ammunition panel
    plat::Ref<plat::SceneObject> enemy_hp;                // the enemy panel
    int enemy = 0;                                        // layer mask of enemy bodies
    std::array<plat::Ref<plat::Rect>, 4> crosshairpoints; // arms: 0 bottom, 1 top, 2 right, 3 left
    float crosshair_base_spread = 0;                      // UI units
    std::vector<plat::Ref<plat::Text>> name_texts;        // one tag per slot of the active players
    plat::Vec3 name_offset;                               // world units, from a player's position to its tag
    int name_blocking_layers = 0;                         // layer mask of what hides a tag
    std::vector<plat::Ref<plat::SceneObject>> players_alive; // markers of the other players

    // Copied from the player every frame.
    float spread = 0;
    float base_weapon_spread = 0;

    void describe(plat::Fields& f) override;
    void on_create() override { instance = this; }
    void on_update() override;

    void caninteract(bool q, const std::string& v, const std::string& name);
    // The local player's shot hit something.
    void got_a_hit();
    // The local player was hurt.
    void get_hit();
    // Plays the reward popup and the coin counter, and credits exactly 100 coins.
    void getrewarded();
    void manage_crosshair();

private:
    void update_crosshair(const plat::SceneObject* me);
    void update_tags(const plat::SceneObject& me, const plat::Camera& cam);
    void spawn_here(const plat::Template& t, const char* what);
};
