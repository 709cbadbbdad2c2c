// The stash: items kept between games, in the preferences store, and the loadout panel on which the
// player picks the ones to take into the next game (one slot per entry, one per unit of a stack).
#pragma once

#include "items/item.h"
#include "platform/core/component.h"

class item_chooser : public plat::Component {
public:
    static item_chooser* instance() { return _instance.get(); }

    item_list allitem; // copies of the catalogue of the stored template "player"
    item_list options; // the stash
    item_list taking;  // chosen for the next game, in order of choosing
    // Configured: the panel's containers and its slot template (with a choosing_item_slot).
    plat::Ref<plat::SceneObject> Cloth_slot_parent, Weapon_slot_parent, Stable_slot_parent;
    plat::Template slot_template;

    void describe(plat::Fields& f) override;

    void on_create() override { _instance = this; }
    // The chooser sits on the game manager's object, so this runs at every scene load: what a
    // game's end adds to the stash is added to what is stored.
    void on_enable() override { getitems(); }

    // Writes the stash: "l", then "item"+i and "quan"+i for every entry.
    void save();
    // Reads the stash back into `options` (the stored form is outside input: bad entries are
    // skipped with a log line, the rest still loads), then rebuilds the panel's slots; a store
    // without a stash leaves the old slots.
    void getitems();
    // A slot chosen and un-chosen: the record moves between `options` and `taking`.
    void addthis(const item_ptr& a);
    void removethis(const item_ptr& a);
    // A sale: the first occurrence leaves the stash, which is written.
    void justremovethis(const item_ptr& a);

private:
    bool read_stash();
    void rebuild_slots();
    static inline plat::Instance<item_chooser> _instance;
};
