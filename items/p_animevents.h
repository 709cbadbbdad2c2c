// Animation events of a character's or a zombie's model: the shot, the magazine's refill, the melee
// blow, the weapon draw, footsteps and the take-off of a character; footsteps, the blow and the roar of a
// zombie. The clips call them by name on this peer only; the ones that act for the owner check that the model
// belongs to the local "Player".
#pragma once

#include "platform/core/component.h"

#include <set>
#include <string>
#include <vector>

class p_equipment;
class p_items;

class p_animevents : public plat::Component {
public:
    std::vector<plat::Sound> footstepsound;        // configured: "terrain", and every zombie step
    std::vector<plat::Sound> platormfootstepsound; // configured: "platform"
    std::vector<plat::Sound> metal_sound;          // configured: "Metal"
    float sound_vol = 1;                           // configured
    plat::Sound reloadsound;                       // configured
    std::vector<plat::Sound> attacksound;          // configured: zombie roars
    int footlayers = -1;                           // configured: layer mask of the ground test
    plat::Ref<p_equipment> equpiments;             // configured
    plat::Ref<p_items> items;                      // configured
    bool iszombie = false;                         // configured

    void describe(plat::Fields& f) override;
    static void operations(plat::Ops<p_animevents>& o);

    void shoot();
    void put_ammo();
    void melle_coll();
    void activate_item(int t);
    void playfootstep();
    void attack_ai();
    void roar();
    // The jump clip's take-off, handed to the character's movement.
    void execute_jump();

private:
    [[nodiscard]] bool local_player() const;
    [[nodiscard]] p_items* inventory() const;
    [[nodiscard]] const char* tag_of_empty(const std::vector<plat::Sound>& clips) const;
    void no_clips(const char* what);
    plat::Args bullet_args_{plat::Value{plat::Vec3{}}}; // reused: a shot allocates no argument list
    std::set<std::string> warned_;
};
