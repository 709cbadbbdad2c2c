#include "tests/combat/fixture.h"
#include "flow/layers.h"

#include "items/p_items.h"
#include "platform/anim/animator.h"
#include "platform/audio/audio.h"
#include "platform/physics/character_controller.h"
#include "platform/physics/collider.h"
#include "platform/physics/rigidbody.h"

namespace combat_test {

using plat::SceneObject;
using plat::World;

void build_managers(World& w) {
    World::Scope scope(w);
    // Components are created when this scope closes, after the fields below have been filled in.
    World::Building b(w);
    SceneObject& gm_obj = w.create("game_manager");
    gm_obj.add<plat::NetIdentity>().id = 1;
    g_mang& gm = gm_obj.add<g_mang>();
    gm_obj.add<KD_mng>().killgoal = 5;
    gm_obj.add<g_players_mng>();
    SceneObject& screens = w.create("screens");
    // Without this link screen_state would report the menu, whatever state the screens object
    // holds.
    gm.ui = &screens.add<ui_state>();
    w.create("ingame", &screens).add<ui_ingame>();
    w.create("Spectate", &screens);
}

SceneObject& add_hero_template(World& w, float health, float armor) {
    SceneObject& t = w.create_template_object("hero");
    t.tag = "otherplayer";
    t.set_layer(layers::characters);
    t.add<plat::NetIdentity>();
    t.add<plat::CharacterController>();
    t.add<plat::Rigidbody>().is_kinematic = true;
    t.add<plat::AudioSource>();
    stats& s = t.add<stats>();
    s.health = health;
    s.maxhealth = 100;
    s.armor = armor;
    s.hurtsound = {{"hurt1"}, {"hurt2"}};
    s.diesound = {"die"};
    t.add<p_nets_sync>();
    t.add<p_score>();
    t.add<p_items>();
    SceneObject& model = w.create_template_object("Model", &t);
    s.anim = &model.add<plat::Animator>();
    SceneObject* parent = &t;
    for (int i = 1; i <= bones; ++i) {
        SceneObject& bone = w.create_template_object("bone" + std::to_string(i), parent);
        bone.local_position = {0, i == 1 ? 1.0f : 0.15f, 0};
        bone.set_layer(layers::characters);
        bone.add<plat::Rigidbody>().is_kinematic = true;
        bone.add<plat::BoxCollider>().size = {0.2f, 0.12f, 0.2f};
        parent = &bone;
    }
    SceneObject& body = w.create_template_object("body", &t);
    body.set_layer(layers::bodies);
    body.add<plat::BoxCollider>().size = {0.5f, 1.8f, 0.5f};
    w.add_template("hero", t);
    return t;
}

Peer::Peer(const fixture::PeerOptions& o, float health, float armor) : fixture::Peer(o) {
    build_managers(*w);
    add_hero_template(*w, health, armor);
}

g_mang& Peer::gm() const {
    return *w->find("game_manager")->get<g_mang>();
}
KD_mng& Peer::kd() const {
    return *w->find("game_manager")->get<KD_mng>();
}
ui_state& Peer::screens() const {
    return *w->find("screens")->get<ui_state>();
}
int Peer::id() const {
    return me->get<plat::NetIdentity>()->id;
}

// Looks the owner's id up in this peer's own world, so the result is this peer's copy of that
// character, or null while there is none.
SceneObject* Peer::hero_of(const Peer& owner) const {
    plat::NetIdentity* id = w->service<plat::Net>().find(owner.id());
    return id ? &id->object() : nullptr;
}

void Room::start() {
    fixture::Room<Peer>::start();
    for (auto& p : peers) {
        World::Scope scope(*p->w);
        p->me = p->net().instantiate("hero", {0, 0, 0}, plat::Quat::identity());
        p->me->tag = "Player";
        p->gm().player = p->me;
        p->me->get<p_nets_sync>()->player_name = p->w->name();
    }
    frames(3);
    // Every peer names every character, as replication would.
    for (auto& p : peers)
        for (auto& q : peers)
            if (SceneObject* h = p->hero_of(*q)) h->get<p_nets_sync>()->player_name = q->w->name();
}

Solo::Solo(float health, float armor) : p({}, health, armor) {
    World::Scope scope(*p.w);
    SceneObject* t = p.w->find_template("hero");
    p.me = p.w->instantiate(*t, {0, 0, 0}, plat::Quat::identity());
    p.me->tag = "Player";
    p.gm().player = p.me;
}

} // namespace combat_test
