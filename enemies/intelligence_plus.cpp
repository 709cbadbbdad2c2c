/*
 * Runs a zombie as a state machine, one step per frame from a routine. Each step checks health
 * first, then looks for a target, then runs the handler of the current state, which may choose the
 * state for the next step. The handlers set the animation, the animation's root motion is measured
 * in on_late_update as speed, and walk spends that speed through the character controller. Sight
 * and distance to TARGET decide between roaming, chasing and attacking.
 */
#include "enemies/intelligence_plus.h"

#include "combat/stats.h"
#include "enemies/intelligence_observation.h"
#include "hud/fake_gravity.h"
#include "platform/audio/audio.h"
#include "platform/core/world.h"
#include "platform/net/net.h"
#include "platform/physics/character_controller.h"
#include "platform/physics/physics.h"

PLAT_COMPONENT(intelligence_plus)

using plat::Vec3;

void intelligence_plus::describe(plat::Fields& f) {
    f("state_number", state_number)("state", state)("playerspotted", playerspotted)("anim", anim)("obs", obs);
    f("detectable", detectable)("timer", timer)("idletime", idletime)("roamtime", roamtime)("speed", speed);
    f("walkspeed", walkspeed)("runspeed", runspeed)("dmg", dmg)("TARGET", TARGET)("hurtsound", hurtsound);
    f("idlesound", idlesound)("roamsound", roamsound)("detectsound", detectsound);
    f("startfakelerping", startfakelerping)("fakelerp", fakelerp)("owner", owner)("test", test);
    f("obstacle", obstacle)("offline", offline);
}

void intelligence_plus::on_enable() {
    // On a peer that does not think, the component switches itself off before a routine exists.
    if (!world().service<plat::Net>().is_host() && !offline) {
        set_enabled(false);
        return;
    }
    world().start_routine(*this, think());
}

void intelligence_plus::on_disable() {
    // think never ends by itself, so without this each new enable would add a second routine
    // stepping the same zombie.
    world().stop_routines(*this);
}

plat::Routine intelligence_plus::think() {
    for (;;) {
        step();
        co_await plat::next_frame();
    }
}

void intelligence_plus::step() {
    // Its health component has no hold on this brain: the brain watches the health itself.
    if (const stats* s = get<stats>(); s && s->health <= 0) state = AIState::death;
    // Death is settled before this line, so a dying zombie takes no new target and goes straight
    // to dead(), which never leaves the state.
    if (state != AIState::death) take_observed();
    switch (state) {
    case AIState::idle:
        idling();
        break;
    case AIState::roaming:
        roaming();
        break;
    case AIState::chase:
        chase();
        break;
    case AIState::attack:
        attack();
        break;
    case AIState::death:
        dead();
        break;
    }
}

// The sound belongs to this call, not to the state: code that assigns state directly stays silent.
// An attack that falls back to chase comes through here, so it sounds again.
void intelligence_plus::changestateto(AIState a) {
    if (a == AIState::chase)
        if (plat::AudioSource* audio = get<plat::AudioSource>()) audio->play_one_shot(detectsound, 1);
    state = a;
}

void intelligence_plus::idling() {
    state_number = 1;
    set_anim_state(1);
    if (is_target_there_and_alive() && canseetarget()) changestateto(AIState::chase);
    // Idle and roaming share one timer, and a chase leaves it untouched, so a zombie that loses
    // its target idles for whatever was left.
    if (timer > 0) {
        timer -= world().dt();
    } else {
        timer = roamtime;
        state = AIState::roaming;
    }
}

void intelligence_plus::roaming() {
    state_number = 2;
    set_anim_state(2);
    if (is_target_there_and_alive() && canseetarget()) changestateto(AIState::chase);
    if (timer > 0) {
        timer -= world().dt();
    } else {
        timer = idletime;
        state = AIState::idle;
        // Roaming ends with a random turn about the vertical axis, which gives the next walk a new
        // heading.
        const float turn = world().random().range(0.0f, 360.0f);
        object().set_rotation(object().rotation() * plat::Quat::euler({0, turn, 0}));
    }
    // The obstacle turn comes before the step, so this frame's movement already follows the new
    // facing.
    obstaclecheck();
    walk();
}

void intelligence_plus::obstaclecheck() {
    const auto hit = world().service<plat::Physics>().raycast(object().position(), object().forward(),
                                                              obstacle_ray, plat::default_layers);
    obstacle = hit.has_value();
    // The turn goes on for as long as the ray hits. With test at 90 and a frame of 0.02 s it is
    // 1.8 degrees.
    if (obstacle) object().set_rotation(object().rotation() * plat::Quat::euler({0, test * world().dt(), 0}));
}

void intelligence_plus::chase() {
    // TARGET is kept when sight is lost, so idling or roaming can take up the same chase once the
    // player is visible again.
    if (!is_target_there_and_alive() || !canseetarget()) {
        state = AIState::idle;
        return;
    }
    state_number = 3;
    set_anim_state(3);
    managerotation();
    if (distance_to_target() >= reach)
        walk();
    else
        state = AIState::attack;
}

void intelligence_plus::attack() {
    if (!is_target_there_and_alive()) {
        state = AIState::idle;
        return;
    }
    state_number = 4;
    set_anim_state(4);
    managerotation();
    // Same limit as in chase: at 1.4 the zombie attacks, at exactly 1.5 it chases. Sight is not
    // tested here, only life and distance.
    if (distance_to_target() >= reach) changestateto(AIState::chase);
}

void intelligence_plus::dead() {
    state_number = 0;
    set_anim_state(0);
    if (plat::CharacterController* c = get<plat::CharacterController>()) c->set_enabled(false);
    if (fake_gravity* g = get<fake_gravity>()) g->set_enabled(false);
    deathtimer += world().dt();
    plat::Net& net = world().service<plat::Net>();
    // dead() runs every frame until the object goes, so the flag keeps the network destroy to a
    // single request.
    if (deathtimer > destroy_after && net.is_host() && !destroying_) {
        destroying_ = true;
        net.destroy(&object());
    }
}

void intelligence_plus::walk() {
    if (plat::CharacterController* c = get<plat::CharacterController>(); c && c->active_and_enabled())
        c->move(object().forward() * speed * world().dt());
}

bool intelligence_plus::is_target_there_and_alive() {
    plat::SceneObject* t = TARGET.get();
    const stats* s = t ? t->get<stats>() : nullptr;
    // A target without a health component counts as not alive, but only one whose health has run
    // out is taken off the observed list.
    if (!s) return false;
    if (s->health > 0) return true;
    if (intelligence_observation* o = obs.get()) o->remove(t);
    return false;
}

bool intelligence_plus::canseetarget() {
    if (!TARGET) return false;
    const Vec3 body = object().position();
    const Vec3 dir = TARGET->position() - body;
    if (dir.sqr_length() < 1e-8f) return false; // no direction to look in
    // The ray starts 1 unit above the zombie's position but keeps the direction between the two
    // positions, so it runs parallel to that line. The nearest hit decides: a wall in a detectable
    // layer blocks the view, and any player in the way counts as seen.
    const auto hit =
        world().service<plat::Physics>().raycast(body + object().up() * 1.0f, dir.normalized(),
                                                 plat::unlimited, static_cast<plat::LayerMask>(detectable));
    if (!hit) return false;
    const std::string& tag = hit->tag();
    return tag == "Player" || tag == "otherplayer";
}

void intelligence_plus::managerotation() {
    if (!TARGET) return;
    Vec3 dir = TARGET->position() - object().position();
    // Height is dropped so that the zombie turns on the spot and does not tilt toward a higher or
    // lower player.
    dir.y = 0;
    if (dir.sqr_length() < 1e-8f) return; // straight above or below: no way to face
    object().set_rotation(
        plat::slerp(object().rotation(), plat::Quat::look_rotation(dir), world().dt() * turn_rate));
}

void intelligence_plus::on_late_update() {
    // The animation's root motion sets the walking speed; the controller moves the body.
    const plat::Animator* a = anim.get();
    const float dt = world().dt();
    if (!a || !a->active_and_enabled() || dt <= 0 || state == AIState::death) return;
    // Root motion of 0.04 units in a 0.02 s frame gives a speed of 2. The guard above keeps dt
    // from being 0 here.
    speed = a->delta_position().length() / dt;
}

void intelligence_plus::take_observed() {
    // As the wave zombie: a living target is kept, else the first living observed player is taken.
    if (TARGET)
        if (const stats* s = TARGET->get<stats>(); s && s->health > 0) return;
    // When nobody living is found, TARGET keeps the old reference, so the handlers must test it
    // before use.
    if (intelligence_observation* o = obs.get())
        if (plat::SceneObject* p = o->first_living()) TARGET = p;
}

void intelligence_plus::set_anim_state(int n) {
    if (plat::Animator* a = anim.get()) a->set_int("state", n);
}

// TARGET is used without a null test; chase and attack call is_target_there_and_alive first.
float intelligence_plus::distance_to_target() const {
    return distance(object().position(), TARGET->position());
}
