// Messages between a peer and the room server, and their form on the wire. Every backend that
// talks to a server (the in-process hub and the UDP link) carries exactly these bytes.
//
// Wire format, version kWireVersion. Integers are little-endian.
//   message := type:u8 body            (nothing may follow the body; at most kMaxMessage bytes)
//   i32, u32 := 4 bytes                f32 := IEEE-754 binary32; NaN and infinities are refused
//   varint  := 7 bits a byte, low first, at most 32 bits
//   args    := base:varint rest        base 0: the values standalone (compact.h: shape, then
//                                      every leaf); else a delta against that base of the
//                                      sender's channel, told by the object and the slot
//   bool    := u8, 0 or 1              string := length:u32 bytes, length <= kMaxString
//   list<T> := count:u32 T...          (a count larger than the bytes left could hold is refused)
//   vec3    := f32 x y z               quat := f32 x y z w
//   value   := kind:u8 payload         kind 0 int i32, 1 float f32, 2 bool, 3 string, 4 vec3
//   target  := u8                      0 all, 1 others, 2 host
//   options := visible:bool open:bool max_players:i32 (>= 0)
//   props   := list<key:string value:string>
//   room    := name:string players:i32 max_players:i32 open:bool
//
// Bodies by type. "sender" is the actor number the room saw: the server writes it on every
// message it relays and ignores whatever a peer put there.
//   peer -> server
//     1 hello          region:string version:string wire:varint (absent: wire 1)
//     2 join_lobby
//     3 join_or_create room:string options props
//     4 leave_room
//     5 create_room    room:string options props renumber:bool placed:bool
//                      (join_or_create as a lobby of several servers has it: `renumber`, a new room
//                      is wanted and a name taken since the peer looked is counted on, "Game 3" for
//                      "Game 2"; `placed`, a server sent the peer here, so the room is made here)
//     6 rejoin         token:string received:u32
//                      (claims the seat of a lost connection; `received` counts the messages
//                      other than streams that came since the seat joined)
//   server -> peer
//     20 welcome                       (connected to the master server)
//     21 lobby_joined  list<room>
//     22 room_list     list<room>
//     23 joined_room   room:string actor:i32 host:i32 players:list<i32> options props token:string
//                      (the token claims the seat again after a lost connection)
//     24 join_failed   reason:string
//     25 left_room
//     26 player_joined actor:i32
//     27 player_left   actor:i32
//     28 host_changed  actor:i32
//     29 refused       reason:string   (the hello was not taken: another wire version)
//     30 redirect      address:string  (the room is on, or goes to, the server at HOST:PORT: say
//                      hello there and ask again; the server then closes this connection)
//     31 room_replayed                 (after a joiner's replay: the room's creations, kept calls,
//                                      full states and last streams; its "joined" reaction runs now)
//   both ways (a peer sends, the server relays with the sender filled in)
//     40 call          sender:i32 id:i32 name:string target buffered:bool args
//                      (the channel of a call is its object and name; a buffered call is
//                      always standalone, since a later joiner has no base)
//     41 create        sender:i32 id:i32 path:string position:vec3 rotation:quat room:bool owner:i32
//                      (room: the object stays when its creator leaves; owner: the actor in
//                      control of it now, written by the server, which may differ from the
//                      creator once a room object has passed on)
//     42 destroy       sender:i32 id:i32
//     43 streams       sender:i32 list<id:i32 seq:varint args:(base:varint len:varint rest)>
//                      (the channel of a stream is its object and the slot "")
//     45 bases         sender:i32 list<id:i32 slot:string no:varint shape:bool len:varint full>
//                      (full states the channels' deltas refer to, sent reliably; without the
//                      shape, the channel's last shape holds. The server keeps the last of each
//                      channel, and the last with its shape, for peers that join later)
//   server -> peer
//     44 kept_call     host:i32 sender:i32 id:i32 name:string target buffered:bool args
//                      (a buffered call replayed to a peer that joined later, with the room's
//                      host when it was sent: the call is judged by that host, not today's)
//     46 batch         (len:varint message)...  several messages to one peer, of one kind of
//                      delivery, in the order sent; a batch holds no batch
//
// The room server reads only the heads (ids, names, targets, slots) of what it relays: bodies
// pass through as they came.
#pragma once

#include "platform/core/math.h"
#include "platform/core/value.h"
#include "platform/net/types.h"

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace plat {

// Checked where bytes are read (the room and every receiver) and refused at the sender.
inline constexpr uint32_t kMaxString = 1u << 20; // one string
inline constexpr size_t kMaxMessage = 4u << 20;  // one encoded message
// Peers of another wire version are refused: they would misread each other.
// 3: create_room and redirect, for servers that share a directory.
inline constexpr uint32_t kWireVersion = 4;
inline constexpr uint8_t kBatchType = 46;
// What the room server puts in one batch: a datagram on a common path, headers left aside.
inline constexpr size_t kBatchBytes = 1200;

namespace msg {
struct Hello {
    static constexpr uint8_t type = 1;
    std::string region, version;
    uint32_t wire = kWireVersion;
};
struct JoinLobby {
    static constexpr uint8_t type = 2;
};
struct JoinOrCreate {
    static constexpr uint8_t type = 3;
    std::string room;
    RoomOptions options;
    RoomProps props;
};
struct LeaveRoom {
    static constexpr uint8_t type = 4;
};
struct CreateRoom {
    static constexpr uint8_t type = 5;
    std::string room;
    RoomOptions options;
    RoomProps props;
    bool renumber = false;
    bool placed = false;
};
struct Rejoin {
    static constexpr uint8_t type = 6;
    std::string token;
    uint32_t received = 0;
};
struct Welcome {
    static constexpr uint8_t type = 20;
};
struct LobbyJoined {
    static constexpr uint8_t type = 21;
    std::vector<RoomInfo> rooms;
};
struct RoomList {
    static constexpr uint8_t type = 22;
    std::vector<RoomInfo> rooms;
};
struct JoinedRoom {
    static constexpr uint8_t type = 23;
    std::string room;
    int actor = 0;
    int host = 0;
    std::vector<int> players;
    RoomOptions options;
    RoomProps props;
    std::string token;
};
struct JoinFailed {
    static constexpr uint8_t type = 24;
    std::string reason;
};
struct LeftRoom {
    static constexpr uint8_t type = 25;
};
struct PlayerJoined {
    static constexpr uint8_t type = 26;
    int actor = 0;
};
struct PlayerLeft {
    static constexpr uint8_t type = 27;
    int actor = 0;
};
struct HostChanged {
    static constexpr uint8_t type = 28;
    int actor = 0;
};
struct Refused {
    static constexpr uint8_t type = 29;
    std::string reason;
};
struct Redirect {
    static constexpr uint8_t type = 30;
    std::string address;
};
struct RoomReplayed {
    static constexpr uint8_t type = 31;
};
// Values as they travel: given as `values` they are written standalone; read, `body` holds
// them as they came (a delta when `base` is not 0) and `values` is filled from a standalone body.
struct Call {
    static constexpr uint8_t type = 40;
    int sender = 0;
    int id = 0;
    std::string name;
    RpcTarget target = RpcTarget::all;
    bool buffered = false;
    Args args;
    uint32_t base = 0;
    std::vector<uint8_t> body{}; // written as it stands when not empty
};
struct KeptCall {
    static constexpr uint8_t type = 44;
    int host = 0;
    Call call;
};
struct Create {
    static constexpr uint8_t type = 41;
    int sender = 0;
    int id = 0;
    std::string path;
    Vec3 position;
    Quat rotation;
    bool room = false;
    int owner = 0;
};
struct Destroy {
    static constexpr uint8_t type = 42;
    int sender = 0;
    int id = 0;
};
struct StreamEntry {
    int id = 0;
    uint32_t seq = 0;
    Args values;
    uint32_t base = 0;
    std::vector<uint8_t> body{}; // as for a call
};
struct Streams {
    static constexpr uint8_t type = 43;
    int sender = 0;
    std::vector<StreamEntry> entries;
};
struct BaseEntry {
    int id = 0;
    std::string slot; // "" for the object's stream, else the call's name
    uint32_t no = 0;  // never 0
    bool shape = false;
    std::vector<uint8_t> body; // compact.h's full form, with the shape when `shape`
};
struct Bases {
    static constexpr uint8_t type = 45;
    int sender = 0;
    std::vector<BaseEntry> entries;
};
} // namespace msg

using Message = std::variant<msg::Hello, msg::JoinLobby, msg::JoinOrCreate, msg::LeaveRoom, msg::Welcome,
                             msg::LobbyJoined, msg::RoomList, msg::JoinedRoom, msg::JoinFailed, msg::LeftRoom,
                             msg::PlayerJoined, msg::PlayerLeft, msg::HostChanged, msg::Call, msg::Create,
                             msg::Destroy, msg::Streams, msg::KeptCall, msg::Refused, msg::Bases,
                             msg::CreateRoom, msg::Redirect, msg::RoomReplayed, msg::Rejoin>;

// Why a seat's claim is refused for now: its old connection is still open. Try again later.
inline constexpr const char* kSeatInUse = "the seat is still in use";

[[nodiscard]] std::vector<uint8_t> encode(const Message& m);
// Into `out` (emptied first), which keeps its capacity from message to message.
void encode(const Message& m, std::vector<uint8_t>& out);
// The same for the messages relayed most, without making a Message of them.
void encode(const msg::Call& m, std::vector<uint8_t>& out);
void encode(const msg::Streams& m, std::vector<uint8_t>& out);
// A streams message of the first `count` entries of `m` only; the same for full states.
void encode(const msg::Streams& m, size_t count, std::vector<uint8_t>& out);
void encode(const msg::Bases& m, size_t count, std::vector<uint8_t>& out);
// A call as a peer sends it (sender 0), straight from the caller's name and arguments; with a
// base, `args` is the delta against it.
void encode_call(std::vector<uint8_t>& out, int id, std::string_view name, RpcTarget target, bool buffered,
                 std::span<const Value> args);
void encode_call(std::vector<uint8_t>& out, int id, std::string_view name, RpcTarget target, uint32_t base,
                 std::span<const uint8_t> delta);
// What one stream entry takes inside a streams message.
[[nodiscard]] size_t encoded_size(const msg::StreamEntry& e);
// Why these values cannot travel (a string over kMaxString), or null when they can.
[[nodiscard]] const char* over_limit(std::span<const Value> values);
// How far a reader goes: the room server reads heads only, and bodies pass through.
enum class Bodies { read, keep };
// The message, or nothing with `error` telling why (truncated, unknown type, bad value...).
[[nodiscard]] std::optional<Message> decode(std::span<const uint8_t> bytes, std::string* error = nullptr);
// The same into `out`: a message of the type `out` holds already is read over it, its strings and
// lists keeping their storage. On false `out` holds a half-read message of no use.
[[nodiscard]] bool decode(std::span<const uint8_t> bytes, Message& out, std::string* error = nullptr,
                          Bodies bodies = Bodies::read);
// A batch's messages (a message that is not a batch as itself), appended to `out` as spans of
// `bytes`; false with `error` when it does not read whole.
[[nodiscard]] bool unbatch(std::span<const uint8_t> bytes, std::vector<std::span<const uint8_t>>& out,
                           std::string* error = nullptr);
// One message more in a batch being made (empty: a new one).
void batch_add(std::vector<uint8_t>& batch, std::span<const uint8_t> message);
// The bytes of a call that decoded, with `sender` in place of the sender they claim: what encoding
// the decoded call again would give, for the relay of every call.
void restamp_call(std::span<const uint8_t> call, int sender, std::vector<uint8_t>& out);
// "call", "create", ...: for log lines.
[[nodiscard]] const char* message_name(const Message& m);

} // namespace plat
