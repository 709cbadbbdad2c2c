// The slot lists of the shop, upgrade and stash panels: containers emptied and refilled with copies
// of a slot template at every draw.
#pragma once

#include "platform/core/world.h"

#include <string>

// Empties a container. The old slots are hidden at once so that neither the grid nor a tap meets
// them during the frame they wait to be destroyed.
inline void clear_slots(plat::SceneObject* container) {
    if (!container) return;
    for (plat::SceneObject* c : container->children()) {
        if (c->is_destroyed()) continue;
        c->set_active(false);
        container->world().destroy(c);
    }
}

// A copy of the slot template at the origin without rotation, not yet in any container; null (and a
// log line naming the panel) when the template is missing.
inline plat::SceneObject* new_slot(const plat::Template& tpl, const char* panel) {
    const plat::SceneObject* t = tpl.get();
    if (!t) {
        plat::log(std::string(panel) + ": no slot template");
        return nullptr;
    }
    plat::SceneObject* s = t->world().instantiate(*t, plat::Vec3{}, plat::Quat::identity());
    if (s) s->set_active(true);
    return s;
}

// Puts a slot into its container keeping its local values. A slot without a container would sit
// loose on the screen and outlive every redraw, so it is taken away instead.
inline void place_slot(plat::SceneObject& slot, plat::SceneObject* container) {
    if (container) {
        slot.set_parent(container, false);
        return;
    }
    slot.set_active(false);
    slot.world().destroy(&slot);
}
