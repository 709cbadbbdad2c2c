#include "tests/world/yard.h"
#include "flow/layers.h"

#include "flow/g_console.h"
#include "flow/p_nets_sync.h"
#include "flow/ui_state.h"
#include "hud/ui_ingame.h"
#include "items/p_equipment.h"
#include "platform/anim/animator.h"
#include "platform/audio/audio.h"
#include "platform/physics/collider.h"
#include "platform/physics/rigidbody.h"
#include "platform/render/camera.h"
#include "platform/ui/widgets.h"
#include "tests/items/fixture.h"
#include "world/dropped_item.h"
#include "world/interactable_display.h"
#include "world/item_interactable.h"
#include "world/money_mng.h"
#include "world/money_obj.h"
#include "world/p_coll_interact.h"
#include "world/p_interaction.h"
#include "world/pickup_ui_button.h"

namespace world_test {

using plat::SceneObject;
using plat::Vec3;
using plat::World;

namespace {

// The lists hold shared pointers, so this changes the catalogue's own items. It must run before
// the pickup templates copy them, or the copies would lack the icon name that the loot rows show.
void all_spawnable(p_items& inv) {
    for (const item_list* l : {&inv.ammo, &inv.melleweapons, &inv.handguns, &inv.rifles, &inv.tops,
                               &inv.bottoms, &inv.shoes, &inv.head, &inv.armor, &inv.bags})
        for (const item_ptr& i : *l) {
            i->spawnable = true;
            i->vector_icon = {i->name + "_vector"};
        }
}

p_items& add_templates(World& w, int cap) {
    SceneObject& viewer = w.create_template_object("PlayerV");
    p_items& catalogue = viewer.add<p_items>();
    fill_catalogue(catalogue);
    all_spawnable(catalogue);
    w.add_template("PlayerV", viewer);
    catalogue.initialise();
    for (const item_ptr& i : catalogue.allitems) {
        SceneObject& t = w.create_template_object(i->name);
        t.set_layer(layers::world_items);
        t.add<plat::NetIdentity>();
        t.add<plat::Rigidbody>();
        t.add<plat::BoxCollider>().size = {0.5f, 0.3f, 0.5f};
        auto& ii = t.add<item_interactable>();
        ii.name = i->name;
        ii.r = std::make_shared<item>(*i);
        t.add<dropped_item>();
        w.add_template("items/" + i->name, t);
    }

    SceneObject& hero = w.create_template_object("hero");
    hero.tag = "otherplayer";
    hero.set_layer(layers::characters);
    hero.add<plat::NetIdentity>();
    hero.add<plat::Rigidbody>().is_kinematic = true;
    hero.add<plat::AudioSource>();
    p_items& inv = hero.add<p_items>();
    fill_catalogue(inv);
    inv.cap = cap;
    hero.add<p_equipment>();
    p_interaction& pi = hero.add<p_interaction>();
    pi.detectable_interaction = 1;
    pi.doorsound = {"door"};
    SceneObject& model = w.create_template_object("Model", &hero);
    plat::Animator& anim = model.add<plat::Animator>();
    anim.add_parameter("interact", plat::AnimParamType::Trigger);
    hero.add<p_nets_sync>().anim = &anim;
    SceneObject& aware = w.create_template_object("Awareness", &hero);
    aware.tag = "p_awareness";
    aware.set_layer(layers::ignore_queries);
    auto& sphere = aware.add<plat::SphereCollider>();
    sphere.is_trigger = true;
    sphere.radius = 30;
    SceneObject& reach = w.create_template_object("ItemVolume", &hero);
    reach.set_layer(layers::ignore_queries);
    auto& near = reach.add<plat::SphereCollider>();
    near.is_trigger = true;
    near.radius = 2.5f;
    p_coll_interact& volume = reach.add<p_coll_interact>();
    volume.collect_items = true;
    volume.all = 1;
    pi.point = &volume;
    w.add_template("hero", hero);
    return catalogue;
}

// Object names matter here, since tests look up paths such as "screens/ingame/interact/text". The
// loot dialog is a root of its own, so it is hidden by its own logic and not by its parent screen.
void add_screens(World& w, g_mang& gm) {
    SceneObject& screens = w.create("screens");
    screens.add<plat::AudioSource>();
    gm.ui = &screens.add<ui_state>();
    SceneObject& ingame = w.create("ingame", &screens);
    ui_ingame& hud = ingame.add<ui_ingame>();
    SceneObject& interact = w.create("interact", &ingame);
    interact.set_active(false);
    hud.interactbutton = &interact;
    hud.interact_text = &w.create("text", &interact).add<plat::Text>();

    SceneObject& loot = w.create("loot");
    interactable_display& d = loot.add<interactable_display>();
    SceneObject& dialog = w.create("dialog", &loot);
    dialog.set_active(false);
    d.loot_dialog = &dialog;
    // Four rows set how many items are listed at once; all start inactive, so an empty list shows
    // nothing.
    for (int i = 0; i < 4; ++i) {
        SceneObject& row = w.create("row " + std::to_string(i), &dialog);
        row.set_active(false);
        auto& b = row.add<pickup_ui_button>();
        b.icon = &w.create("icon", &row).add<plat::Image>();
        b.name = &w.create("name", &row).add<plat::Text>();
        b.interactsound = {"pickup"};
        d.displays.emplace_back(&row);
    }
}

} // namespace

Peer::Peer(const fixture::PeerOptions& p, const Options& o) : fixture::Peer(p) {
    World::Scope scope(*w);
    const p_items& catalogue = add_templates(*w, o.cap);
    World::Building building(*w);
    SceneObject& mng = w->create("game_manager");
    mng.add<plat::NetIdentity>().id = 1;
    g_mang& gm = mng.add<g_mang>();
    gm.player_template_name = "hero";
    item_spawner& s = mng.add<item_spawner>();
    s.FRESH_LOAD = true;
    s.wrap.points_and_itemid.assign(o.points.size(), 0);
    for (size_t i = 0; i < o.record.size() && i < o.points.size(); ++i)
        if (item_ptr it = catalogue.finditem(o.record[i])) s.wrap.points_and_itemid[i] = it->universalid;
    s.wrap.spawned.assign(o.points.size(), false);
    money_mng& money = mng.add<money_mng>();
    g_console& console = w->create("console").add<g_console>();
    console.auto_collect = o.auto_collect;
    console.auto_equip = true;
    SceneObject& match = w->create("match");
    match.add<plat::NetIdentity>().id = 2;
    g_currentgame& game = match.add<g_currentgame>();
    game.current_state = o.match;
    game.set_enabled(false); // the match stays where the test puts it
    add_screens(*w, gm);

    SceneObject& cam = w->create("camera");
    cam.tag = "MainCamera";
    cam.add<plat::Camera>();
    SceneObject& floor = w->create("Floor");
    auto& ground = floor.add<plat::BoxCollider>();
    ground.size = {100, 1, 100};
    ground.center = {0, -0.5f, 0};
    for (size_t i = 0; i < o.points.size(); ++i) {
        SceneObject& p = w->create("Point " + std::to_string(i));
        p.set_layer(layers::ignore_queries);
        p.set_position(o.points[i]);
        auto& c = p.add<plat::SphereCollider>();
        c.is_trigger = true;
        c.radius = 0.5f;
        s.spawnpoints.emplace_back(&p.add<item_spawn_point>());
    }
    for (size_t i = 0; i < o.money.size(); ++i) {
        SceneObject& m = w->create("Money " + std::to_string(i));
        m.set_layer(layers::level_money);
        m.set_position(o.money[i]);
        auto& c = m.add<plat::BoxCollider>();
        c.is_trigger = true;
        c.size = {0.4f, 0.2f, 0.4f};
        m.add<money_obj>().id = static_cast<int>(i);
        money.points.emplace_back(&m);
    }
}

item_spawner& Peer::spawner() const {
    return *w->find("game_manager")->get<item_spawner>();
}

// The index is not checked, so a test must ask for a point it put in the options.
item_spawn_point& Peer::point(int i) const {
    return *spawner().spawnpoints[static_cast<size_t>(i)];
}

int Peer::uid(const std::string& name) const {
    // Opens the scope of this peer, so tests can ask several peers for ids in turn. An unknown
    // name gives -1, which no point's record starts with.
    World::Scope scope(*w);
    item_ptr i = spawner().finditem(name);
    return i ? i->universalid : -1;
}

void Peer::spawn(Vec3 at) {
    World::Scope scope(*w);
    me = net().instantiate("hero", at, plat::Quat::identity());
    // The tag is set on the local object after it was created through the network, so just this
    // peer sees its character as "Player".
    me->tag = "Player";
    g_mang& gm = *w->find("game_manager")->get<g_mang>();
    gm.player = me;
    gm.ui->changestateto("ingame");
    walk_to(at);
}

void Peer::play_alone() {
    World::Scope scope(*w);
    w->find("game_manager")->get<g_mang>()->issingleplayer = true;
    join();
    frames(2);
}

void Peer::walk_to(Vec3 at) {
    // The character jumps rather than walks. Contacts with volumes and points are noticed in the
    // frames that follow, so run some before checking.
    me->set_position(at);
    SceneObject* cam = w->find("camera");
    cam->set_position(at + Vec3{0, 2, -3});
    cam->look_at(at + Vec3{0, 0.5f, 3});
}

Room::Room(const Options& o, std::initializer_list<const char*> names, float delay_ms) : Room() {
    for (const char* name : names) join(name, o);
    if (delay_ms > 0)
        for (auto& p : peers) hub.set_delay(p->world(), delay_ms);
    frames(2);
}

} // namespace world_test
