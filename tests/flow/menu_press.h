// Pressing the built-in level's buttons as a player would, and finding the lobby's room entries.
#pragma once

#include "flow/gameonfo.h"
#include "platform/core/world.h"
#include "platform/ui/widgets.h"
#include "tests/support/level_fixture.h"

#include <string>

inline constexpr const char* multiplayer_panel = "screens/menu/panels/multiplayer";
inline constexpr const char* room_list = "screens/menu/panels/multiplayer/lobby/rooms";

using fixture::press;

// The entry of the room list that shows this room, or null.
inline gameonfo* room_entry(plat::World& w, const std::string& room) {
    for (plat::SceneObject* c : w.find(room_list)->children())
        if (gameonfo* e = c->get<gameonfo>(); e && !c->is_destroyed() && e->nameobj->text == room) return e;
    return nullptr;
}
