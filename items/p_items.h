// The character's inventory: the catalogue lists configured in the template, the carried lists,
// and moving carried items into the stash at the end of a game. It also holds the combat state:
// fire input paced by the hand weapon's rate, spread, automatic fire, and the attack calls every
// copy of the character shows (p_items_combat.cpp).
#pragma once

#include "items/item.h"
#include "platform/core/component.h"
#include "platform/fwd.h"
#include "platform/physics/physics.h"

#include <optional>
#include <string>

class p_equipment;
class p_coll_interact;

class p_items : public plat::Component {
public:
    // Catalogue, configured in the character template (one shared catalogue file).
    item_list nullitems, melleweapons, handguns, rifles, ammo, head, tops, bottoms, shoes, armor, bags;
    item_list allitems; // joined and numbered by initialise()

    // Carried items.
    item_list inventory;
    item_list inven_wearable;
    item_list inven_weapon;
    item_list inven_stable;
    int cap = 0; // configured: weapon slots

    plat::Ref<p_equipment> p_eq;

    // Combat.
    float cur_spray = 0;            // spread: grows by the weapon's spray per shot, eases back to 0
    bool canacctack = false;        // ready for the next attack
    float timer = 0;                // since the weapon stopped being ready
    plat::Ref<plat::Animator> Anim; // configured: its object carries p_animevents
    int bullet_decal = 0;           // configured: layers the shot's line test meets
    int damage_detector = 0;        // configured; not used
    int auto_shoot_detect = 0;      // configured: layers of the automatic-fire test
    plat::Ref<p_coll_interact> enemy_detector;        // configured: feeds the auto lock
    plat::Ref<p_coll_interact> enemy_detector_combat; // configured; not used
    int auto_hitter = 0;                              // configured; not used
    std::optional<plat::RayHit> hit;                  // this frame's automatic-fire hit
    plat::Ref<plat::SceneObject> bulet;               // configured; not used
    plat::Sound empty_mag_clip;                       // configured

    void describe(plat::Fields& f) override;
    static void operations(plat::Ops<p_items>& o);
    void on_create() override;
    void on_start() override;
    void on_update() override;

    // Shown on every copy of the character; sent by its owner only.
    void play_att();
    void make_muzzle();
    void makebullet(plat::Vec3 dir);
    void reload();
    // The line-test shot, from the shot event.
    void use();
    // The weapon pose of the hand weapon.
    void re_animate();
    // The hand weapon, if the hand holds anything.
    [[nodiscard]] weapon_properties* hand() const;
    [[nodiscard]] item_ptr hand_item() const;

    // Joins the category lists, sorts them by price (stable) and numbers them.
    void initialise();

    void addthisitem(const std::string& a);
    void addthisitem(const item_ptr& t);
    void removethisitem(int id);
    void dropitem(int uid);
    [[nodiscard]] item_ptr finditem(const std::string& name) const;
    [[nodiscard]] item_ptr get_from_inventory(int id) const;
    [[nodiscard]] int get_quantity_of(const std::string& name) const;
    [[nodiscard]] bool has_item(const std::string& name) const;
    void saveitems();
    void load_cache_items();
    void getextraitems();

private:
    void add(const item_ptr& t, bool from_catalogue);
    void combat_update();
    void auto_fire(weapon_properties& w);
    // Starts a firearm's attack: its shot clip, or the shot at once.
    void start_attack(weapon_properties& w);
    void click();
    bool warned_hand_ = false;
};
