// Plain types shared by the network service, its wire messages and the room server.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <string>

namespace plat {

class World;
class NetLink;

// Opens a link for a world to the server of a region (null when none can be reached).
using LinkFactory = std::function<std::unique_ptr<NetLink>(World&, const std::string& region)>;

// Who a remote call goes to.
enum class RpcTarget : int { all = 0, others = 1, host = 2 };

// Who a network-created object belongs to. A player's goes when its creator leaves; a room's
// stays, and its control passes to the host (wave zombies, what a character dropped).
enum class NetScope : int { player = 0, room = 1 };

// Room options at creation. Joining an existing room ignores them.
struct RoomOptions {
    bool visible = true; // listed in the lobby
    bool open = true;    // others may join
    int max_players = 0; // 0: no limit
    bool operator==(const RoomOptions&) const = default;
};

// Custom room properties: string keys and values, set when the room is created.
using RoomProps = std::map<std::string, std::string>;

// One entry of the lobby's room list.
struct RoomInfo {
    std::string name;
    int players = 0;
    int max_players = 0;
    bool open = true;
    bool operator==(const RoomInfo&) const = default;
};

// Network ids. Level objects carry fixed ids below kIdsPerActor; an object created through the
// network gets actor * kIdsPerActor + n, so its id also tells which actor created it.
inline constexpr int kIdsPerActor = 100000;
[[nodiscard]] constexpr bool is_scene_id(int id) {
    return id > 0 && id < kIdsPerActor;
}
[[nodiscard]] constexpr int creator_of(int id) {
    return id / kIdsPerActor;
}

} // namespace plat
