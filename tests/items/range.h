// A shooting range for the weapon tests: the managers a shot reaches (game manager with identity 1,
// screens on ingame, switches, pool with a bullet, a flash and an impact mark, the spawn-point
// zombie manager), a camera rig whose aim marker is 20 units ahead, and a character "gunner"
// holding a rifle whose shot event fires at once. Steps are 1/64 s.
#pragma once

#include "combat/projectile_throw.h"
#include "combat/stats.h"
#include "enemies/active_ai_mng.h"
#include "enemies/ai_spawnpoint.h"
#include "enemies/navmesh_targetonly.h"
#include "flow/KD_mng.h"
#include "flow/destroythisintime.h"
#include "flow/g_console.h"
#include "flow/g_currentgame.h"
#include "flow/g_mang.h"
#include "flow/layers.h"
#include "flow/obj_pool.h"
#include "flow/ui_state.h"
#include "hud/anEntity.h"
#include "hud/ui_ingame.h"
#include "items/p_animevents.h"
#include "items/p_equipment.h"
#include "items/p_items.h"
#include "platform/anim/animator.h"
#include "platform/audio/audio.h"
#include "platform/core/world.h"
#include "platform/input/input.h"
#include "platform/net/hub.h"
#include "platform/net/net.h"
#include "platform/physics/collider.h"
#include "platform/render/camera.h"
#include "player/cam_col.h"
#include "player/crosshair_controller.h"
#include "player/p_cam.h"
#include "player/p_cam_mng.h"
#include "player/p_mover.h"
#include "player/p_pointer.h"
#include "world/p_coll_interact.h"

#include <memory>
#include <string>
#include <utility>

namespace range {

inline constexpr float dt = 1.0f / 64;

inline plat::Template tpl(plat::SceneObject& o) {
    plat::Template t;
    t.path = o.name;
    t.obj = &o;
    return t;
}

// The level: managers, pool, rig, a spawn point whose zombie (number 0) stands 10 ahead.
inline void build_level(plat::World& w) {
    using plat::SceneObject;
    plat::World::Scope scope(w);
    plat::World::Building b(w);
    SceneObject& bullet = w.create_template_object("bullet");
    bullet.add<projectile_throw>().speed = 60;
    SceneObject& flash = w.create_template_object("flash");
    SceneObject& impact = w.create_template_object("impact");
    // Effects go back to the pool after their time, as the game's do.
    for (auto [o, seconds] : {std::pair{&bullet, 0.4f}, std::pair{&flash, 0.1f}, std::pair{&impact, 4.0f}}) {
        auto& d = o->add<destroythisintime>();
        d.timer = seconds;
        d.pool_destroy = true;
    }
    w.add_template("bullet", bullet);
    w.add_template("flash", flash);
    w.add_template("impact", impact);

    SceneObject& gm_obj = w.create("game_manager");
    gm_obj.add<plat::NetIdentity>().id = 1;
    g_mang& gm = gm_obj.add<g_mang>();
    gm_obj.add<KD_mng>().killgoal = 5;
    gm_obj.add<g_players_mng>();
    obj_pool& pool = gm_obj.add<obj_pool>();
    pool.GO_for_load = {tpl(bullet), tpl(flash), tpl(impact)};
    pool.capacity = 8;
    active_ai_mng& ai = gm_obj.add<active_ai_mng>();
    SceneObject& console = w.create("console");
    console.add<g_console>();
    SceneObject& screens = w.create("screens");
    gm.ui = &screens.add<ui_state>();
    w.create("ingame", &screens).add<ui_ingame>();

    SceneObject& rig = w.create("rig");
    rig.set_position({0.6f, 1.5f, 0});
    p_cam_mng& mng = rig.add<p_cam_mng>();
    rig.add<plat::AudioSource>();
    w.create("cam", &rig).add<cam_col>();
    SceneObject& aim = w.create("aim");
    aim.set_position({0.6f, 1.5f, 20});
    aim.add<crosshair_controller>();
    mng.crosshair = &aim;
    SceneObject& alt = w.create("alt_cam");
    alt.set_position({0.6f, 1.5f, 0});
    p_cam& pc = alt.add<p_cam>();
    pc.crosshair = &aim;
    gm.pcam = &pc;

    SceneObject& point = w.create("point");
    ai_spawnpoint& sp = point.add<ai_spawnpoint>();
    SceneObject& z = w.create("zombie");
    z.set_position({0.6f, 0, 10});
    z.add<anEntity>().identification = 0;
    z.add<navmesh_targetonly>().Health = 1000;
    SceneObject& body = w.create("body", &z);
    body.set_layer(layers::enemy_hitboxes);
    body.tag = "Enemy";
    body.local_position = {0, 1, 0};
    body.add<plat::BoxCollider>().size = {0.6f, 0.6f, 0.6f};
    SceneObject& head = w.create("head", &z);
    head.set_layer(layers::enemy_hitboxes);
    head.tag = "head";
    head.local_position = {0, 1.5f, 0};
    head.add<plat::SphereCollider>().radius = 0.2f;
    sp.target = &z;
    ai.spawn_points.emplace_back(&sp);
    ai.all.push_back(0);
    z.set_active(false); // stands in the line of fire only when a test wants it
}

// A character holding a rifle (30 of 30) whose shot event fires at once.
inline plat::SceneObject& add_gunner_template(plat::World& w) {
    using plat::SceneObject;
    SceneObject& t = w.create_template_object("gunner");
    t.tag = "otherplayer";
    t.set_layer(layers::characters);
    t.add<plat::NetIdentity>();
    t.add<plat::AudioSource>();
    t.add<p_equipment>();
    t.add<p_mover>().strafing = true;
    stats& s = t.add<stats>();
    s.health = 100;
    s.hurtsound = {{"grunt"}};
    p_pointer& ptr = t.add<p_pointer>();
    SceneObject& hit_fx = w.create_template_object("hit_fx");
    ptr.hit_effect = tpl(hit_fx);
    ptr.impact_normal.path = "impact";
    p_items& inv = t.add<p_items>();
    inv.empty_mag_clip = {"click"};
    inv.bullet_decal = static_cast<int>(plat::default_layers);
    inv.auto_shoot_detect = static_cast<int>(plat::default_layers);
    SceneObject& model = w.create_template_object("Model", &t);
    plat::Animator& a = model.add<plat::Animator>();
    for (const char* p : {"use", "reloade"}) a.parameters.push_back({p, plat::AnimParamType::Trigger});
    for (const char* p : {"melee", "handgun", "rifle", "smg"})
        a.parameters.push_back({p, plat::AnimParamType::Bool});
    model.add<plat::AudioSource>();
    model.add<p_animevents>().reloadsound = {"clack"};
    inv.Anim = &a;
    SceneObject& body = w.create_template_object("body", &t);
    body.set_layer(layers::characters);
    body.local_position = {0, 1, 0};
    body.add<plat::BoxCollider>().size = {0.6f, 1.8f, 0.6f};
    SceneObject& head = w.create_template_object("head", &t);
    head.set_layer(layers::characters);
    head.tag = "head";
    head.local_position = {0, 1.9f, 0};
    head.add<plat::SphereCollider>().radius = 0.15f;
    SceneObject& muzzle = w.create_template_object("muzzle", &t);
    muzzle.local_position = {0.3f, 1.4f, 0.8f};
    SceneObject& mag = w.create_template_object("mag", &t);
    // The catalogue: one ammunition kind and the rifle.
    auto ammo = std::make_shared<item>();
    ammo->name = "7.62mm";
    ammo->type = itemtype::stable;
    inv.ammo = {ammo};
    auto rifle = std::make_shared<item>();
    rifle->name = "AK";
    rifle->type = itemtype::weapon;
    rifle->value = 1000;
    weapon_properties& wp = *rifle->weapon_prop;
    wp.type = weapontype::rifle;
    wp.damage = 20;
    wp.ammo = wp.clipsize = 30;
    wp.ammoname = "7.62mm";
    wp.firerate = 0.1f;
    wp.spray = 0.5f;
    wp.hasraycast = true;
    wp.shootpoint = &muzzle;
    wp.mag = &mag;
    wp.effect = tpl(*w.find_template("flash"));
    inv.rifles = {rifle};
    w.add_template("gunner", t);
    return t;
}

// Puts the catalogue's rifle (or another weapon) in the character's hand.
inline item_ptr arm(plat::SceneObject& who, float firerate = 0.1f) {
    p_items& inv = *who.get<p_items>();
    item_ptr gun = inv.finditem("AK");
    gun->weapon_prop->firerate = firerate;
    who.get<p_equipment>()->use_slot = gun;
    return gun;
}

// One peer: a world with the level, its own gunner tagged "Player" at the origin, facing +z.
struct Peer {
    std::unique_ptr<plat::World> w;
    plat::SceneObject* me = nullptr;
    [[nodiscard]] plat::World& world() const { return *w; }
    [[nodiscard]] plat::InputDevice& touch() const { return w->service<plat::Input>().touch(); }
    [[nodiscard]] p_items& inv() const { return *me->get<p_items>(); }
    [[nodiscard]] plat::SceneObject& find(const char* path) const { return *w->find(path); }
    void frames(int n) const {
        for (int i = 0; i < n; ++i) w->step(dt);
    }
    void spawn(plat::Vec3 at) {
        plat::World::Scope scope(*w);
        plat::Net& net = w->service<plat::Net>();
        me = net.in_room() ? net.instantiate("gunner", at, plat::Quat::identity())
                           : w->instantiate(*w->find_template("gunner"), at, plat::Quat::identity());
        me->tag = "Player";
        find("game_manager").get<g_mang>()->player = me;
        arm(*me);
        find("screens").get<ui_state>()->changestateto("ingame");
    }
};

inline std::unique_ptr<plat::World> make_world(const std::string& name, uint64_t seed) {
    plat::WorldOptions o;
    o.name = name;
    o.seed = seed;
    auto w = std::make_unique<plat::World>(o);
    build_level(*w);
    add_gunner_template(*w);
    return w;
}

// An offline world, its character ready to fire once the pool is filled.
struct Solo : Peer {
    Solo() {
        w = make_world("solo", 1);
        w->service<plat::Net>().set_offline(true);
        w->service<plat::Net>().join_or_create("asas");
        frames(2);
        spawn({0, 0, 0});
        frames(30); // the pool fills, the weapon becomes ready
    }
};

} // namespace range
