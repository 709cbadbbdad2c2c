// The room-based network service, as the game sees it: connection, lobby and rooms, the host
// peer, network identities, remote calls, state streams and network creation.
//
// One Net per world (world.service<plat::Net>()); it survives scene loads. Behind it stands one
// of three backends and the game cannot tell which:
//   offline   set_offline(true): one local room, this peer is its host, calls run locally;
//   hub       NetHub::attach(world): several worlds of one process share a room server;
//   socket    enet_links(): a client over UDP of the room server program, holdout-server.
// Both online backends carry the same bytes, and every peer decodes what it receives.
//
// Timing. Everything from other peers (calls, streams, creations, reactions) is delivered at the
// start of a frame, in the order each peer sent it. A call to all runs at once on the sender
// too; a call to the host runs at once when the sender is the host. Streams are written at the
// end of a frame, at the stream rate.
//
// Reactions go to every active, enabled component that also derives from NetListener; state
// goes through the components that derive from NetStreamed (both in platform/core/listeners.h).
// Remote calls reach only operations declared remote, from whoever the declaration names.
#pragma once

#include "platform/core/component.h"
#include "platform/core/listeners.h"
#include "platform/core/math.h"
#include "platform/core/service.h"
#include "platform/core/value.h"
#include "platform/net/identity.h"
#include "platform/net/types.h"

#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace plat {

class SceneObject;
class NetLink;
struct NetScratch;

enum class NetState {
    disconnected,
    connecting,   // waiting for the master server
    connected,    // on the master server, neither in the lobby nor in a room
    joined_lobby, // in the default lobby: the room list is kept up to date
    joining,      // a join-or-create is on its way
    joined,       // in a room
    leaving,      // a leave is on its way
};

// An ordered sequence of values: written by the owner of an identity, read by everyone else.
class NetStream {
public:
    [[nodiscard]] bool writing() const { return writing_; }
    [[nodiscard]] bool reading() const { return !writing_; }
    // The actor number that wrote what is being read (this peer's while writing).
    [[nodiscard]] int sender() const { return sender_; }

    void write(Value v);
    void write(Quat q); // as four floats x, y, z, w

    // The next value, if it is of this kind. A missing or mismatched value makes this and every
    // later read fail; the stream logs it once.
    template <class T>
    requires(std::is_same_v<T, int> || std::is_same_v<T, float> || std::is_same_v<T, bool> ||
             std::is_same_v<T, std::string> || std::is_same_v<T, Vec3>) bool read(T& out) {
        const Value* v = next(value_index<T>());
        if (!v) return false;
        out = std::get<T>(*v);
        return true;
    }
    bool read(Quat& out);
    [[nodiscard]] bool failed() const { return failed_; }

private:
    friend class Net;
    friend struct NetHandler;
    NetStream(bool writing, int sender, Args* values, const std::string& what)
        : writing_(writing), sender_(sender), values_(values), what_(&what) {}
    template <class T> static constexpr size_t value_index() { return Value(T{}).index(); }
    const Value* next(size_t kind);

    bool writing_;
    int sender_;
    Args* values_;
    size_t pos_ = 0;
    bool failed_ = false;
    const std::string* what_; // the object's name, for the log line
};

class Net : public Service {
public:
    explicit Net(World& w);
    ~Net() override;

    // Connection. connect() is answered by on_connected_to_master, or by on_connection_lost.
    void connect(const std::string& region, const std::string& game_version);
    // Leaves the room and the server (and offline mode); answered by on_connection_lost.
    void disconnect();
    // Offline: one local room, no server. Switching it on answers on_connected_to_master; when it
    // leaves a room of the server, on_left_room first (leaving on purpose is no lost connection).
    void set_offline(bool on);
    [[nodiscard]] bool offline() const { return offline_; }
    [[nodiscard]] NetState state() const { return state_; }
    [[nodiscard]] bool connected() const {
        return state_ != NetState::disconnected && state_ != NetState::connecting;
    }
    [[nodiscard]] const std::string& region() const { return region_; }
    [[nodiscard]] int rtt_ms() const;

    // Lobby and rooms.
    void join_lobby();
    [[nodiscard]] bool in_lobby() const { return state_ == NetState::joined_lobby; }
    // The lobby's visible rooms in creation order; empty outside the lobby.
    [[nodiscard]] const std::vector<RoomInfo>& room_list() const { return rooms_; }
    // Joins the room of that name, or creates it with these options and properties.
    // Answered by on_joined_room, once the room's objects, kept calls and last streams are here
    // (so the reaction sees the room as it is), or by on_join_failed.
    void join_or_create(const std::string& name, const RoomOptions& options = {},
                        const RoomProps& props = {});
    // The same for a room the player asks to be made: a room of that name in the room list is
    // joined, but one made since the list was read (on any server) is not: the new room then gets
    // the next free number ("Game 3" for "Game 2"). room_name() tells the name it got.
    void create_room(const std::string& name, const RoomOptions& options = {}, const RoomProps& props = {});
    void leave_room();
    [[nodiscard]] bool in_room() const { return state_ == NetState::joined; }
    [[nodiscard]] const std::string& room_name() const { return room_; }
    [[nodiscard]] const RoomProps& room_props() const { return props_; }
    [[nodiscard]] const RoomOptions& room_options() const { return options_; }
    // Actor numbers of the room's peers, lowest first; empty outside a room.
    [[nodiscard]] const std::vector<int>& players() const { return players_; }
    [[nodiscard]] int actor() const { return in_room() ? actor_ : 0; }
    [[nodiscard]] int host_actor() const { return in_room() ? host_ : 0; }
    [[nodiscard]] bool is_host() const { return in_room() && actor_ == host_; }

    // Coming back after a lost connection. Meanwhile the peer stays in its room, but nothing it
    // sends leaves: calls, creations and streams are dropped.
    [[nodiscard]] bool reconnecting() const { return reconnecting_; }
    // How long to keep trying (30 s unless set); 0: a lost connection is the end of the room.
    void set_reconnect_window(float seconds) { reconnect_window_ = seconds; }

    // Network identities.
    [[nodiscard]] NetIdentity* find(int id) const;
    // Creates a template (by resource path or name) here and on every peer of the room, now and
    // for peers that join later, owned by this peer. A player's object goes when this peer
    // leaves; a room's stays and passes to the host. Returns the local object, null on failure.
    SceneObject* instantiate(const std::string& path, Vec3 position, Quat rotation,
                             NetScope scope = NetScope::player);
    // Removes a network-created object everywhere. Only its owner and the host may.
    void destroy(SceneObject* obj);

    // While a call or a stream is delivered: the actor number the room saw as its sender
    // (this peer's own for a call that runs locally); 0 otherwise.
    [[nodiscard]] int sender() const { return sender_; }

    // State streams per second (10 unless set).
    void set_stream_rate(float per_second);
    [[nodiscard]] float stream_rate() const { return stream_rate_; }

    // The backend used by connect(); NetHub::attach sets it.
    void set_link_factory(LinkFactory f) { factory_ = std::move(f); }

private:
    // The identities' side: they join and leave the service and send their calls through it.
    friend class NetIdentity;
    // `list` is `args` when the caller has them as a list already.
    bool call(NetIdentity& who, std::string_view name, RpcTarget target, std::span<const Value> args,
              const Args* list, bool buffered);
    void track(NetIdentity& id);
    void untrack(NetIdentity& id);

    void frame_begin() override;
    void frame_end() override;
    void scene_unloaded() override;

    friend struct NetHandler;
    friend struct NetWire;
    template <class F> void notify(F&& f);
    void later(std::function<void()> fn) { pending_.push_back(std::move(fn)); }
    void set_link(std::unique_ptr<NetLink> l);
    void close_link(); // forget room and server without telling anyone
    void lose_connection(const std::string& why);
    // The link is gone: come back to the room if we can, or lose the connection.
    void link_lost();
    void try_to_come_back();
    void came_back(int actor, const std::string& room, const std::string& token);
    void leave_locally(); // forget the room and its network-created objects
    void ask_to_join();   // sends `join_`
    // The server sent this peer to another server for its room: say hello there and ask again.
    void move_to(const std::string& address);
    void enter_room(const std::string& name, int actor, int host, std::vector<int> players,
                    const RoomOptions& options, const RoomProps& props);
    // `host` is the host to judge the sender by: today's, or the one a kept call was sent under.
    void deliver(NetIdentity& id, std::string_view name, const Args& args, int sender, int host);
    SceneObject* spawn(const std::string& path, int id, int creator, int owner, NetScope belongs,
                       Vec3 position, Quat rotation);
    // A player gone: its own objects go, the room's it controlled pass to the host.
    void remove_objects_of(int actor);
    // The room objects `from` controlled are `to`'s from now on.
    void pass_room_objects(int from, int to);
    void write_streams();
    void log(const std::string& line) const;

    LinkFactory factory_;
    std::unique_ptr<NetLink> link_;
    // Told apart by number, not address: a new link may sit where an old one was.
    uint64_t link_generation_ = 0;
    std::deque<std::function<void()>> pending_; // local reactions, run at the start of a frame
    bool offline_ = false;
    bool lobby_wanted_ = false; // in the lobby before the last join attempt
    NetState state_ = NetState::disconnected;
    std::string region_, version_;
    std::vector<RoomInfo> rooms_;
    // The join on its way, kept to be asked again where a server sends this peer.
    struct Join {
        std::string room;
        RoomOptions options;
        RoomProps props;
        bool renumber = false; // create_room
        int moves = 0;         // servers this join was sent on to
        bool moving = false;   // waiting for the next server's welcome
    } join_;

    std::string room_;
    RoomOptions options_;
    RoomProps props_;
    int actor_ = 0;
    int host_ = 0;
    std::vector<int> players_;
    bool replay_pending_ = false; // joined; the room's replay is still coming
    // Coming back after a lost connection.
    std::string token_;     // claims this seat again
    uint32_t received_ = 0; // messages other than streams taken since the seat joined
    bool reconnecting_ = false;
    float reconnect_window_ = 30;
    double give_up_at_ = 0, next_try_ = 0;
    int tries_ = 0;

    std::map<int, Ref<NetIdentity>> ids_; // by id, so streams go out in a stable order
    int next_id_ = 1;
    int sender_ = 0;
    float stream_rate_ = 10;
    float stream_acc_ = 0;
    // Storage reused from frame to frame for what arrives and what goes out.
    std::unique_ptr<NetScratch> scratch_;
};

} // namespace plat
