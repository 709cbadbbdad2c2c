// The stash: items kept between games, in the preferences store. Choosing items out of it for the
// next game comes with the loadout chooser.
#pragma once

#include "items/item.h"
#include "platform/core/world.h"

class item_chooser : public plat::Component {
public:
    static item_chooser* instance() { return _instance.get(); }

    item_list allitem; // copies of the catalogue of the stored template "player"
    item_list options; // the stash
    item_list taking;  // chosen for the next game

    void on_create() override { _instance = this; }
    // The chooser sits on the game manager's object, so this runs at every scene load: what a
    // game's end adds to the stash is added to what is stored.
    void on_enable() override { getitems(); }

    // Writes the stash: "l", then "item"+i and "quan"+i for every entry.
    void save();
    // Reads the stash back into `options` (the stored form is outside input: bad entries are
    // skipped with a log line, the rest still loads).
    void getitems();

private:
    static inline plat::Instance<item_chooser> _instance;
};
