// The item record, its weapon data, and the small enumerations of item and weapon kinds.
#pragma once

#include "platform/anim/animator.h"
#include "platform/core/fields.h"
#include "platform/core/handle.h"
#include "platform/core/math.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

enum class itemtype : int32_t {
    equipment = 0,
    weapon = 1,
    stable = 2,
    head = 3,
    top = 4,
    bottom = 5,
    foot = 6,
    armor = 7,
    backpack = 8
};
PLAT_ENUM_NAMES(itemtype, "equipment", "weapon", "stable", "head", "top", "bottom", "foot", "armor",
                "backpack")

enum class weapontype : int32_t { none = 0, melee = 1, handgun = 2, rifle = 3, smg = 4 };
PLAT_ENUM_NAMES(weapontype, "none", "melee", "handgun", "rifle", "smg")

// Declared for the movement states; nothing reads it.
enum class locomotion_state : int32_t { idle = 0, running = 1, zoomed = 2, onair = 3 };
PLAT_ENUM_NAMES(locomotion_state, "idle", "running", "zoomed", "onair")

// True for handguns, rifles and smgs.
[[nodiscard]] bool is_firearm(weapontype t);

struct weapon_properties {
    float damage = 0;
    int ammo = 0;
    int maxammo = 0;
    int clipsize = 0;
    plat::Ref<plat::Animator> anim; // the weapon model's own controller; may be empty
    std::string ammoname;
    float firerate = 0;
    float cam_shake = 0;
    float spray = 0;
    float crosshair_offset = 0;
    weapontype type = weapontype::none;
    plat::Vec3 offset;
    plat::Vec3 zoomed_pos;
    plat::Ref<plat::SceneObject> shootpoint;
    plat::Ref<plat::SceneObject> bulletpoint;
    plat::Ref<plat::SceneObject> passive_GO;
    plat::Ref<plat::SceneObject> mag;
    plat::Ref<plat::SceneObject> stock_mag;
    plat::Template effect; // muzzle-flash template; its name is the pool key
    bool hasshootanim = false;
    bool hasraycast = false;
    bool hasbullet = false;
    bool hascollider = false;
    plat::Ref<plat::SceneObject> collider;

    void describe(plat::Fields& f);
    // Shows the magazine in the weapon or the spare one in the hand; nothing without a magazine.
    void activate_mag(bool t);
};

struct item {
    std::string name;
    int universalid = 0;
    int quantity = 0;
    itemtype type = itemtype::equipment;
    bool isequipped = false;
    plat::Picture icon;
    plat::Picture vector_icon;
    bool spawnable = false;
    int rarity = 0;
    bool purchasable = false;
    bool sellable = false;
    int value = 0;
    // Shared with every copy made by it(): copies share magazine contents and models.
    std::shared_ptr<weapon_properties> weapon_prop = std::make_shared<weapon_properties>();
    plat::Sound usesound;
    plat::Ref<plat::SceneObject> GO;

    void describe(plat::Fields& f);

    // A new carried copy of `a`: same kind and number, same weapon data, not equipped, no shop values.
    [[nodiscard]] static std::shared_ptr<item> it(const item& a);
    // Draw (true) or holster (false) the weapon model.
    void activate(bool t);
};

using item_ptr = std::shared_ptr<item>;
using item_list = std::vector<item_ptr>;

// The aim-point table of the camera rig.
struct aim_manager {
    std::string name;
    int id = 0;
    plat::Vec3 offset;
    plat::Vec3 zoomed_offset;
    void describe(plat::Fields& f) {
        f("name", name)("id", id)("offset", offset)("zoomed_offset", zoomed_offset);
    }
};
