#include "items/item_chooser.h"

#include "items/choosing_item_slot.h"
#include "items/p_items.h"
#include "items/slot_list.h"
#include "platform/core/world.h"
#include "platform/prefs/prefs.h"

#include <algorithm>
#include <string>

PLAT_COMPONENT(item_chooser)

namespace {
// More entries than this in a stored stash means the store is damaged, not that the player is rich.
constexpr int max_stash_entries = 100000;
// A stack is shown one slot per unit; a stored count beyond this would only stall the panel.
constexpr int max_unit_slots = 100;
} // namespace

void item_chooser::describe(plat::Fields& f) {
    f("Cloth_slot_parent", Cloth_slot_parent)("Weapon_slot_parent", Weapon_slot_parent);
    f("Stable_slot_parent", Stable_slot_parent)("slot_template", slot_template);
}

void item_chooser::save() {
    plat::Prefs& prefs = world().service<plat::Prefs>();
    // Only this many entries are read back, so when the stash shrinks from three entries to two,
    // the keys left from the third are ignored.
    prefs.set_int("l", static_cast<int>(options.size()));
    for (size_t i = 0; i < options.size(); ++i) {
        prefs.set_int("item" + std::to_string(i), options[i]->universalid);
        prefs.set_int("quan" + std::to_string(i), options[i]->quantity);
    }
}

void item_chooser::getitems() {
    if (read_stash()) rebuild_slots();
}

bool item_chooser::read_stash() {
    options.clear();
    plat::Prefs& prefs = world().service<plat::Prefs>();
    if (!prefs.has_key("l")) return false;
    plat::SceneObject* tpl = world().load_template("player");
    p_items* inv = tpl ? tpl->get<p_items>() : nullptr;
    if (!inv) {
        plat::log("stash: the stored template \"player\" has no inventory; the stash stays empty");
        return true;
    }
    inv->initialise();
    // The stash's own records: characters are made from the template, so its records keep their
    // amounts.
    allitem.clear();
    for (const item_ptr& i : inv->allitems) {
        auto own = std::make_shared<item>(*i);
        if (i->weapon_prop) own->weapon_prop = std::make_shared<weapon_properties>(*i->weapon_prop);
        allitem.push_back(std::move(own));
    }
    int l = prefs.get_int("l");
    if (l < 0 || l > max_stash_entries) {
        plat::log("stash: stored length " + std::to_string(l) + " is not believable; nothing read");
        return true;
    }
    for (int i = 0; i < l; ++i) {
        const std::string ik = "item" + std::to_string(i), qk = "quan" + std::to_string(i);
        if (!prefs.has_key(ik) || !prefs.has_key(qk)) {
            plat::log("stash: entry " + std::to_string(i) + " is missing from the store: skipped");
            continue;
        }
        const int n = prefs.get_int(ik);
        const int q = prefs.get_int(qk);
        if (n < 0 || n >= static_cast<int>(allitem.size())) {
            plat::log("stash: entry " + std::to_string(i) + " names item " + std::to_string(n) +
                      ", which is not in the catalogue: skipped");
            continue;
        }
        if (q < 0) {
            plat::log("stash: entry " + std::to_string(i) + " has a negative count " + std::to_string(q) +
                      ": skipped");
            continue;
        }
        allitem[static_cast<size_t>(n)]->quantity = q;
        options.push_back(allitem[static_cast<size_t>(n)]);
    }
    // What is chosen to go along is the player's already: offered again, it could be sold and
    // still taken, or taken and stored twice. Each choice takes out what it took out of the list
    // read before.
    for (const item_ptr& t : taking) {
        if (!t) continue;
        const int id = t->universalid;
        if (auto it = std::find_if(options.begin(), options.end(),
                                   [id](const item_ptr& o) { return o->universalid == id; });
            it != options.end())
            options.erase(it);
    }
    return true;
}

void item_chooser::rebuild_slots() {
    // A chooser without a panel (tests, a level without the menu) has nothing to show.
    if (!slot_template && !Cloth_slot_parent && !Weapon_slot_parent && !Stable_slot_parent) return;
    clear_slots(Stable_slot_parent.get());
    clear_slots(Weapon_slot_parent.get());
    clear_slots(Cloth_slot_parent.get());
    for (const item_ptr& e : options) {
        plat::SceneObject* container = nullptr;
        int count = 1;
        switch (e->type) {
        case itemtype::stable:
            container = Stable_slot_parent.get();
            // Only stable items are shown per unit: a quantity of 3 gives three slots for the same
            // record, and 0 gives none. With 250 units the panel shows 100, and the record keeps
            // its 250.
            count = e->quantity;
            if (count > max_unit_slots) {
                plat::log("loadout: " + e->name + " has " + std::to_string(count) + " units; " +
                          std::to_string(max_unit_slots) + " are shown");
                count = max_unit_slots;
            }
            break;
        case itemtype::weapon:
            container = Weapon_slot_parent.get();
            break;
        case itemtype::head:
        case itemtype::top:
        case itemtype::bottom:
        case itemtype::foot:
            container = Cloth_slot_parent.get();
            break;
        default:
            continue; // armour, backpacks and equipment are not shown
        }
        if (!container) continue;
        for (int n = 0; n < count; ++n) {
            plat::SceneObject* slot = new_slot(slot_template, "loadout");
            // A slot that cannot be made ends the whole rebuild, not just this entry.
            if (!slot) return;
            if (choosing_item_slot* s = slot->get<choosing_item_slot>()) {
                s->represented = e;
                s->make();
                s->p = this;
            }
            place_slot(*slot, container);
        }
    }
}

void item_chooser::addthis(const item_ptr& a) {
    // Appended before the erase, so the right record is stored even if a refers to an element of
    // options itself. Records are matched by pointer, not by number, and at most one occurrence is
    // removed.
    taking.push_back(a);
    if (auto it = std::find(options.begin(), options.end(), a); it != options.end()) options.erase(it);
}

void item_chooser::removethis(const item_ptr& a) {
    if (auto it = std::find(taking.begin(), taking.end(), a); it != taking.end()) taking.erase(it);
    // Goes to the end of the stash, not back to its old position. Like addthis(), this writes
    // nothing to the store.
    options.push_back(a);
}

void item_chooser::justremovethis(const item_ptr& a) {
    if (auto it = std::find(options.begin(), options.end(), a); it != options.end()) options.erase(it);
    save();
}
