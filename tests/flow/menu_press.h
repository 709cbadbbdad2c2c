// Pressing the built-in level's buttons as a player would, and finding the lobby's room entries.
#pragma once

#include "flow/gameonfo.h"
#include "platform/core/world.h"
#include "platform/ui/widgets.h"

#include <gtest/gtest.h>

#include <string>

inline constexpr const char* multiplayer_panel = "screens/menu/panels/multiplayer";
inline constexpr const char* room_list = "screens/menu/panels/multiplayer/lobby/rooms";

// How many components took the press (0 when the button is hidden); a missing button fails the test.
inline int press(plat::World& w, plat::SceneObject* o, const std::string& what) {
    plat::World::Scope scope(w);
    plat::Button* b = o ? o->get<plat::Button>() : nullptr;
    EXPECT_NE(b, nullptr) << what;
    return b ? b->press() : 0;
}
inline int press(plat::World& w, const std::string& path) {
    return press(w, w.find(path), path);
}

// The entry of the room list that shows this room, or null.
inline gameonfo* room_entry(plat::World& w, const std::string& room) {
    for (plat::SceneObject* c : w.find(room_list)->children())
        if (gameonfo* e = c->get<gameonfo>(); e && !c->is_destroyed() && e->nameobj->text == room) return e;
    return nullptr;
}
