// The inventory screen: one slot per carried item, in a column per kind (wearables, weapons,
// stackables), or, with the action bar switched on, a bar of as many weapon slots as the character
// can carry. Every redraw throws the slots away and builds them again from the character's lists.
// The screen opens and closes over the in-game HUD: the I key, or its buttons.
#pragma once

#include "items/item.h"
#include "platform/core/component.h"

class p_items;
class p_equipment;

class ui_inventory : public plat::Component {
public:
    // Configured.
    plat::Template item_pref;                      // the slot template; it carries a ui_itemslot
    plat::Ref<plat::SceneObject> slot_parent;      // a further container, emptied on every redraw
    plat::Ref<plat::SceneObject> clothslotparent;  // wearables
    plat::Ref<plat::SceneObject> weaponslotparent; // weapons, or the action bar
    plat::Ref<plat::SceneObject> ammoslotparent;   // stackables
    plat::Sound equipedsound;
    plat::Sound dropsound;
    plat::Ref<plat::SceneObject> panel; // what opens and closes; null: always open

    void describe(plat::Fields& f) override;
    static void operations(plat::Ops<ui_inventory>& o);
    void on_enable() override { draw(); }
    void on_update() override;
    void on_late_update() override;

    void draw();
    void equip(); // after an equip or unequip: its sound, then a redraw
    void drop();  // after a drop: its sound

    void open();
    void close();
    void toggle();
    [[nodiscard]] bool is_open() const;

    // The local character's parts; null when there is no character (any more).
    [[nodiscard]] static p_items* player_items();
    [[nodiscard]] static p_equipment* player_equipment();

private:
    static void clear(plat::SceneObject* parent);
    void add_slot(plat::SceneObject* parent, const item_ptr& represented);
    void play(const plat::Sound& s);
};
