// The lobby's room list: one entry per open room, rebuilt when the lobby is joined, when the list
// is shown and every 2 seconds.
#pragma once

#include "platform/core/component.h"
#include "platform/core/listeners.h"
#include "platform/net/types.h"

#include <string>
#include <vector>

class onlinegames : public plat::Component, public plat::NetListener {
public:
    plat::Template gameinfo;                   // configured: a room entry carrying a gameonfo
    plat::Ref<plat::SceneObject> games_parent; // configured: the container of the entries
    std::vector<plat::RoomInfo> rooms;         // the rooms shown by the last refresh
    float timer = 0;                           // seconds since the last periodic refresh

    // Room names come from other players: longer ones, or ones with other than printable ASCII
    // characters, are left out of the list rather than shown, logged or joined.
    static constexpr size_t max_room_name = 64;
    static constexpr int room_limit = 16; // shown in every entry; the rooms themselves set none
    [[nodiscard]] static bool is_showable(const std::string& name);

    void describe(plat::Fields& f) override { f("gameinfo", gameinfo)("games_parent", games_parent); }
    static void operations(plat::Ops<onlinegames>& o);
    void on_enable() override { refresh(); }
    void on_update() override;
    void on_joined_lobby() override { refresh(); }

    void refresh();
    // The index in `rooms` of the first room of that name, or -1.
    [[nodiscard]] int does_room_exist(const std::string& name) const;
};
