// Health of everything that can be hurt: the local player, other players' copies and the wave
// zombies. Applies damage, plays hurt and death sounds, turns a dead player into a ragdoll, tells
// the match and the kill/death record, announces player kills and pays the killer.
//
// Damage arrives as "getdmg" (damage, attacker network id) on every peer, or through the local
// one-argument form (key P), which armour reduces. Only the copy that owns the character (the
// victim's own peer; the host for a wave zombie) dies from its own arithmetic; the other copies
// die when the owner says so ("die"), and meanwhile a hit only gives feedback.
#pragma once

#include "platform/core/component.h"
#include "platform/fwd.h"

#include <vector>

class stats : public plat::Component {
public:
    float health = 0;    // configured
    float maxhealth = 0; // configured: regeneration cap of the local player
    float armor = 0;     // configured: one-argument damage is reduced by armor / 10
    plat::Ref<plat::Animator> anim;
    std::vector<plat::Sound> hurtsound; // configured; one per hit, at random
    plat::Sound diesound;               // configured, optional
    plat::Ref<plat::NetIdentity> ide;   // the attacker of the lethal hit, on the victim's peer
    std::vector<plat::Ref<plat::Rigidbody>> rigids;
    std::vector<plat::Ref<plat::Collider>> all_collid;

    void describe(plat::Fields& f) override;
    static void operations(plat::Ops<stats>& o);
    void on_enable() override;
    void on_update() override;

    void getdmg(float d);
    void getdmg(float d, int id);
    void reward(int id);
    void die();
    // The owner's word that this character died (sent by the owner's copy from die()).
    void die_from_owner();
    // The owner's health, from its replication record: at 0 or below the copy dies.
    void owner_health(float h);

    [[nodiscard]] bool has_rewarded() const { return hasrew; }
    [[nodiscard]] bool is_dead() const { return dead_; }

private:
    [[nodiscard]] bool is_player() const;
    [[nodiscard]] bool is_mine() const;
    void hit_feedback(plat::SceneObject* attacker);
    void die_player();
    void die_zombie(bool first);
    void check_template();

    bool hasrew = false;
    bool rewarded_ = false;   // a "reward" for this victim was taken
    bool dead_ = false;       // die has run
    bool owner_said_ = false; // the owner's copy died
    bool diesound_played_ = false;
};
