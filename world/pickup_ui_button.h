// One row of the loot dialog: shows a pickup and takes it when pressed. The on-screen interact
// button uses one too, to act on what the player aims at.
#pragma once

#include "platform/core/component.h"
#include "platform/fwd.h"

class item_interactable;
struct pickup_claim;

// The local player takes the pickup: a point's item or a dropped one through the host, which gives
// it to one player only; a pickup of this peer alone at once.
void take_pickup(item_interactable& it, const pickup_claim& how);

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
