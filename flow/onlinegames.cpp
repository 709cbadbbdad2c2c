/*
 * Turns the network's room list into on-screen entries. refresh throws away the old entries,
 * filters the rooms and keeps the accepted ones in rooms, where does_room_exist looks names up. An
 * index it returns therefore holds only until the next refresh.
 */
#include "flow/onlinegames.h"

#include "flow/gameonfo.h"
#include "platform/core/world.h"
#include "platform/net/net.h"
#include "platform/ui/widgets.h"

PLAT_COMPONENT(onlinegames)

void onlinegames::operations(plat::Ops<onlinegames>& o) {
    o("refresh", &onlinegames::refresh);
}

bool onlinegames::is_showable(const std::string& name) {
    if (name.empty() || name.size() > max_room_name) return false;
    // Bytes outside ASCII fail whether char is signed or not: 0xC3 is either -61, below 0x20, or
    // 195, above 0x7e.
    for (const char c : name)
        if (c < 0x20 || c > 0x7e) return false;
    return true;
}

void onlinegames::on_update() {
    timer += world().dt();
    // refresh itself leaves the timer alone, so one called for another reason does not put off the
    // periodic one.
    if (timer > 2) {
        refresh();
        timer = 0;
    }
}

void onlinegames::refresh() {
    plat::SceneObject* parent = games_parent.get();
    if (!parent) return plat::log("onlinegames: no games_parent");
    // A copy of the list: destroying entries must not disturb the walk.
    const std::vector<plat::SceneObject*> children = parent->children();
    for (plat::SceneObject* c : children) {
        // Children without a gameonfo are not entries and stay. Those destroyed by an earlier
        // refresh in the same frame may still be listed and are passed over.
        if (c->is_destroyed() || !c->get<gameonfo>()) continue;
        c->set_active(false); // out of the layout now; gone at the end of the frame
        world().destroy(c);
    }
    rooms.clear();
    const plat::SceneObject* tpl = gameinfo.get();
    for (const plat::RoomInfo& r : world().service<plat::Net>().room_list()) {
        if (!is_showable(r.name)) {
            plat::log("room list: a room whose name (" + std::to_string(r.name.size()) +
                      " bytes) is empty, too long or not printable left out");
            continue;
        }
        if (r.players < 0) {
            plat::log("room list: room \"" + r.name + "\" with " + std::to_string(r.players) +
                      " players left out");
            continue;
        }
        // Recorded before the entry is built, so the room can be found by name even when the
        // template is missing or unusable.
        rooms.push_back(r);
        if (!tpl) {
            plat::log("onlinegames: no gameinfo template");
            continue;
        }
        plat::SceneObject* entry = world().instantiate(*tpl, parent);
        gameonfo* info = entry ? entry->get<gameonfo>() : nullptr;
        if (!info) {
            plat::log("onlinegames: the gameinfo template has no gameonfo");
            continue;
        }
        if (info->nameobj) info->nameobj->text = r.name;
        if (info->players)
            info->players->text =
                "Players :" + std::to_string(r.players) + " / " + std::to_string(room_limit) + " ";
        if (r.players == room_limit && info->joinbutton) info->joinbutton->set_active(false);
    }
}

int onlinegames::does_room_exist(const std::string& name) const {
    for (size_t i = 0; i < rooms.size(); ++i)
        if (rooms[i].name == name) return static_cast<int>(i);
    return -1;
}
