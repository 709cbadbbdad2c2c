// The local player's aim test for doors and the helicopter: shows the interaction prompt while one
// is straight ahead of the camera, and acts on it with the interact key E.
#pragma once

#include "platform/core/component.h"

#include <string>
#include <vector>

class p_coll_interact;

class p_interaction : public plat::Component {
public:
    std::vector<std::string> detected; // not used
    plat::Ref<p_coll_interact> point;  // configured: the player's item volume
    int detectable_interaction = 0;    // configured: layer mask of the aim test
    bool caninteract = false;
    plat::Ref<plat::SceneObject> target; // what is aimed at
    plat::Sound interactsound;           // not played
    plat::Sound doorsound;               // configured

    static constexpr float reach = 5.4f;

    void describe(plat::Fields& f) override;
    static void operations(plat::Ops<p_interaction>& o);
    void on_update() override;

    void checkforinteraction();
    void evaluate();
};
