// The server side of the network service: master server, lobby, rooms and relay, without any
// transport. The in-process hub feeds it directly; the room server program feeds it from sockets.
//
// Peers are partitioned by region and game version: they see only rooms of their own partition.
// In a room, the host is the peer with the lowest actor number. The room keeps, in the order it
// received them, every network creation and every buffered call, and replays them to peers that
// join later, each call with the host it was sent under, then each object's last stream and a
// room_replayed; a destruction removes the object's
// entries, and a leaving peer takes its objects and its buffered calls with it, except the calls
// it made as host on level objects, which pass to the next host with the objects, and its room
// objects, which pass to the host with every call kept for them. It keeps the last full state
// of every channel too (and the last with its shape), handed to a joiner at once.
// A call that states a whole record replaces the kept calls it makes stale (see Supersede), so
// what a later joiner needs stays within the bound however long a game runs.
//
// What goes to one peer is gathered until flush() into batches of at most kBatchBytes, each of
// one kind of delivery, in the order sent; a batch of one message goes as that message. The
// server reads only the heads of calls, streams and full states (ids, names, slots, targets):
// their bodies pass through as they came, with the sender written in.
//
// With a grace time (Limits::reconnect_s), a peer whose connection is lost keeps its seat: its
// objects stay, it stays in the player list, and what it misses is kept for it (every message but
// streams in order, bounded; of streams only the latest of each sender). It claims the seat again
// from any connection with the token it was given at join; a seat not claimed in time is left
// as if the peer had gone. The host passes on at once when the host is the one gone.
#pragma once

#include "platform/core/log.h"
#include "platform/net/message.h"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <span>
#include <string>
#include <vector>

namespace plat {

// Where rooms are when several servers share one directory (detail/directory_rooms.h). Without it every
// room is on this server.
class RoomPlaces {
public:
    virtual ~RoomPlaces() = default;
    // Rooms of the partition that other servers hold, each with its place in the shared order.
    virtual void rooms_elsewhere(const std::string& partition,
                                 std::vector<std::pair<uint64_t, RoomInfo>>& out) = 0;
    // The address of the other server that holds the room, or "" when none does.
    virtual std::string holder(const std::string& partition, const std::string& name) = 0;
    // The address of the server a new room of the partition should go to, or "" for this one;
    // asked for a peer of this server, which does not count where it is now.
    virtual std::string place_new(const std::string& partition) = 0;
    struct Claim {
        bool ours = false;  // the name (maybe counted on) is this server's now
        std::string name;   // the name claimed
        uint64_t order = 0; // the room's place in the shared order
        std::string holder; // not ours: the address of the server that has it ("" unknown)
        std::string partition;
        bool unreachable = false; // the directory did not answer: the room is made here alone
    };
    // Claims the name for a room made here, counting it on while taken when `renumber`. Answers
    // through RoomServer::claimed(ticket, ...), later or at once.
    virtual void claim(uint64_t ticket, const std::string& partition, const std::string& name,
                       bool renumber) = 0;
    // A room made here has closed.
    virtual void released(const std::string& partition, const std::string& name) = 0;
};

// The next name to try for a new room whose name is taken: "Game 2" -> "Game 3", "r" -> "r 2".
[[nodiscard]] std::string next_room_name(const std::string& name);

class RoomServer {
public:
    using PeerId = uint32_t;
    using SendFn = std::function<void(PeerId, std::span<const uint8_t>, bool reliable)>;

    // What one peer may make the server keep. A room that would break them is not made, a
    // creation that would is refused; 0 means no limit.
    struct Limits {
        size_t rooms = 0;         // on the whole server
        size_t room_name = 256;   // bytes
        size_t props = 32;        // custom properties of a room
        size_t prop_bytes = 4096; // all keys and values of a room together
        size_t path = 256;        // bytes of a created template's path
        size_t objects_per_actor = 10000;
        size_t buffered_calls = 4096;     // kept per room for later joiners; past it relayed, not kept
        size_t channels_per_actor = 1024; // full states kept for later joiners
        size_t slot = 256;                // bytes of a channel's slot
        double reconnect_s = 0;           // a lost peer's seat is kept this long; 0: it leaves at once
        size_t missed = 1024;             // messages kept for a seat; past it, the seat is given up
    };

    // A buffered call named `name` replaces the kept call of that name on the same identity whose
    // first `key_args` arguments are the same: only the latest of them matters to a later joiner.
    struct Supersede {
        std::string name;
        size_t key_args = 0;
    };
    // The game's: the item points' record is whole each time; an equip call per item number (a
    // slot ends up with the latest item equipped in it either way, and the server knows no slots).
    static std::vector<Supersede> game_supersedes() {
        return {{"update_itempoints", 0}, {"multiplayer_equip", 1}};
    }

    explicit RoomServer(SendFn send);
    RoomServer(const RoomServer&) = delete;
    RoomServer& operator=(const RoomServer&) = delete;
    ~RoomServer();

    void connected(PeerId p);
    // Bad bytes and requests that break the rules are logged and dropped.
    void received(PeerId p, std::span<const uint8_t> bytes);
    // A peer that said goodbye leaves its room at once; one that was lost keeps its seat a while.
    void disconnected(PeerId p, bool goodbye = false);
    // The server's clock in seconds, from the transport; seats not claimed in time are given up.
    void tick(double now_s);
    // Sends what was gathered for each peer since the last flush.
    void flush();

    void set_limits(const Limits& l) { limits_ = l; }
    [[nodiscard]] const Limits& limits() const { return limits_; }
    void set_supersedes(std::vector<Supersede> s) { supersedes_ = std::move(s); }
    // Called with the peer after every line about something wrong it sent.
    void on_fault(std::function<void(PeerId)> f) { on_fault_ = std::move(f); }

    // Several servers: rooms elsewhere are listed, joins and new rooms may go to other servers.
    void set_places(RoomPlaces* places) { places_ = places; }
    // Called with a peer told to go to another server, which this server then lets go.
    void on_redirect(std::function<void(PeerId)> f) { on_redirect_ = std::move(f); }
    // The answer to RoomPlaces::claim.
    void claimed(uint64_t ticket, const RoomPlaces::Claim& c);
    // Sends every peer in a lobby its room list again (the rooms elsewhere changed).
    void refresh_lobbies();
    // This server's rooms, visible or not, in creation order, with their shared order.
    struct Held {
        std::string partition;
        RoomInfo info;
        bool visible = true;
        uint64_t order = 0;
    };
    [[nodiscard]] std::vector<Held> held() const;

    // Lines about rooms, hosts and peers that sent something wrong.
    [[nodiscard]] Log& log() { return log_; }
    [[nodiscard]] size_t room_count() const { return rooms_.size(); }
    [[nodiscard]] size_t peer_count() const { return peers_.size(); }

private:
    struct Peer;
    struct Room;
    struct Handler;
    void send(PeerId p, const Message& m, bool reliable = true);
    void queue(PeerId p, std::span<const uint8_t> bytes, bool reliable);
    // The last full state of every channel, as a joiner gets them.
    void send_bases(Room& r, int actor, PeerId p);
    void to_room(Room& r, std::span<const uint8_t> bytes, bool reliable, int except_actor = 0);
    // What a peer sent, read over the last message of its kind: relaying allocates nothing.
    Message& inbound(std::span<const uint8_t> bytes);
    void leave(PeerId p, Peer& peer, bool reply);
    // The actor's seat is empty for good: its objects go, the others are told.
    void drop_member(Room* r, int actor);
    // The connection of a seat is lost: it waits for its player to come back.
    void away(Room& r, int actor);
    // The lowest actor whose player is here becomes the host when there is none; the room objects
    // the old host ran pass to it.
    void rehost(Room& r, int old_host);
    // Sends to one seat of a room, keeping a copy for the day it comes back.
    void to_seat(Room& r, int actor, PeerId p, std::span<const uint8_t> bytes, bool reliable, int from);
    // These room objects changed hands: what a later joiner is sent says so.
    void pass_on(Room& r, const std::set<int>& ids);
    void lobby_changed(const std::string& partition);
    [[nodiscard]] std::vector<RoomInfo> list(const std::string& partition) const;
    Room* find_room(const std::string& partition, const std::string& name);
    void note(PeerId p, const std::string& line);
    struct Join;
    void join(PeerId p, Peer& peer, Join j);
    void make_or_enter(PeerId p, Peer& peer, Join& j, uint64_t order);
    void enter(PeerId p, Peer& peer, Room& r);
    void redirect(PeerId p, const std::string& address);

    SendFn send_;
    Limits limits_;
    std::vector<Supersede> supersedes_ = game_supersedes();
    std::function<void(PeerId)> on_fault_;
    RoomPlaces* places_ = nullptr;
    std::function<void(PeerId)> on_redirect_;
    uint64_t next_ticket_ = 1;
    Log log_;
    std::map<PeerId, std::unique_ptr<Peer>> peers_;
    std::map<PeerId, std::unique_ptr<Peer>>::iterator peer_at_ = peers_.end(); // the last queued to
    std::vector<std::unique_ptr<Room>> rooms_;                                 // in creation order
    Message calls_in_{msg::Call{}}, streams_in_{msg::Streams{}}, bases_in_{msg::Bases{}}, other_in_;
    std::vector<uint8_t> out_; // the message being relayed
    double now_ = 0;
};

} // namespace plat
