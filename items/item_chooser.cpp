#include "items/item_chooser.h"

#include "items/p_items.h"
#include "platform/prefs/prefs.h"

#include <string>

PLAT_COMPONENT(item_chooser)

namespace {
// More entries than this in a stored stash means the store is damaged, not that the player is rich.
constexpr int max_stash_entries = 100000;
} // namespace

void item_chooser::save() {
    plat::Prefs& prefs = world().service<plat::Prefs>();
    prefs.set_int("l", static_cast<int>(options.size()));
    for (size_t i = 0; i < options.size(); ++i) {
        prefs.set_int("item" + std::to_string(i), options[i]->universalid);
        prefs.set_int("quan" + std::to_string(i), options[i]->quantity);
    }
}

void item_chooser::getitems() {
    options.clear();
    plat::Prefs& prefs = world().service<plat::Prefs>();
    if (!prefs.has_key("l")) return;
    plat::SceneObject* tpl = world().load_template("player");
    p_items* inv = tpl ? tpl->get<p_items>() : nullptr;
    if (!inv) {
        plat::log("stash: the stored template \"player\" has no inventory; the stash stays empty");
        return;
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
        return;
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
}
