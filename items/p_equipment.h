// The character's equipment: seven slots, one per body place, each always holding a record.
// Equipping is a buffered remote call from the owner to every copy of the character, so every
// peer, and every peer that joins later, shows the same things worn and held.
#pragma once

#include "items/item.h"
#include "platform/anim/animator.h"
#include "platform/core/component.h"

class p_equipment : public plat::Component {
public:
    // Until the first equip each slot holds an empty record of its kind, without a model.
    item_ptr headslot = empty_slot("", itemtype::head);
    item_ptr topslot = empty_slot("", itemtype::top);
    item_ptr use_slot = empty_slot("none_hands", itemtype::weapon);
    item_ptr bottom_slot = empty_slot("", itemtype::bottom);
    item_ptr foot_slot = empty_slot("", itemtype::foot);
    item_ptr armor_slot = empty_slot("", itemtype::armor);
    item_ptr bag_slot = empty_slot("", itemtype::backpack);
    int useid = 0;                  // universalid of the item in the hand
    plat::Ref<plat::Animator> anim; // configured

    void describe(plat::Fields& f) override;
    static void operations(plat::Ops<p_equipment>& o);
    // Binds the catalogue's models by name: held ones under the hand anchor, holstered ones under
    // the back anchors, worn ones under the model.
    void on_create() override;
    // The local player's copy starts bare on every peer: the seven placeholders, in order.
    void on_start() override;

    // Sends "multiplayer_equip" with a's number to every peer, this one first.
    void equip_this(const item_ptr& a);
    // From the owner: puts item number b into its slot.
    void multiplayer_equip(int b);
    // Empties the slot of kind a (its record is unmarked at once) by equipping its placeholder.
    void unequip(itemtype a);
    // Re-selects the hand item from useid and shows only its model.
    void makeactive_strict();
    [[nodiscard]] bool is_unarmed() const { return use_slot && use_slot->name == "none_hands"; }

private:
    static item_ptr empty_slot(const char* name, itemtype t);
    // The carried record equip_this sends, for its own call on this peer: the number alone would
    // pick the first copy carried, or the catalogue's record when the tapped copy is a later one.
    item_ptr sending_;
    item_ptr* slot_of(itemtype t);
    void bind_models();
};
