// One row of the loot dialog: shows a pickup and takes it when pressed. The on-screen interact
// button uses one too, to act on what the player aims at.
#pragma once

#include "platform/core/component.h"
#include "platform/fwd.h"

class item_interactable;

// Takes a pickup that no point made out of the world: through the network where this peer may,
// else from this peer only.
void remove_taken(plat::SceneObject& o);

class pickup_ui_button : public plat::Component {
public:
    plat::Ref<item_interactable> a; // the pickup shown
    plat::Ref<plat::Image> icon;    // configured
    plat::Ref<plat::Text> name;     // configured
    plat::Sound interactsound;      // configured

    void describe(plat::Fields& f) override;
    static void operations(plat::Ops<pickup_ui_button>& o);

    void refresh();
    void take();
    void evaluate();
};
