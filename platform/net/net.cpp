// The client side of the network service. Offline, it plays its own room; online, it speaks the
// messages of message.h over a NetLink. Everything from the server is taken as it arrived at the
// start of a frame and checked before it touches the world: who sent it, whether the identity is
// known, whether the sender may do what it asks.
#include "platform/net/net.h"

#include "platform/core/world.h"
#include "platform/net/compact.h"
#include "platform/net/link.h"
#include "platform/net/message.h"

#include <algorithm>
#include <climits>
#include <cmath>

namespace plat {
namespace {

// The words are chosen to follow "while" in a log line, as in "cannot join the lobby while joining
// a room".
const char* state_name(NetState s) {
    switch (s) {
    case NetState::disconnected:
        return "disconnected";
    case NetState::connecting:
        return "connecting";
    case NetState::connected:
        return "connected";
    case NetState::joined_lobby:
        return "in the lobby";
    case NetState::joining:
        return "joining a room";
    case NetState::joined:
        return "in a room";
    case NetState::leaving:
        return "leaving a room";
    }
    return "?";
}

bool contains(const std::vector<int>& v, int x) {
    return std::find(v.begin(), v.end(), x) != v.end();
}

// The object's streamed components, into `out`: a list of their own, since a component may add
// others while it streams.
void streamed_of(SceneObject& obj, std::vector<NetStreamed*>& out) {
    // Callers pass the same scratch list for object after object, so what the last one left must
    // go; the capacity stays.
    out.clear();
    for (const auto& c : obj.components())
        if (!c->destroyed())
            if (auto* s = listener_of<NetStreamed>(c.get())) out.push_back(s);
}

// A sender's channel gets a new full state at least this often: deltas stay small, and the
// server's copy for later joiners stays fresh.
constexpr double kRebaseSeconds = 0.999;
// Channels one sender may make a receiver keep.
constexpr size_t kChannelsPerSender = 4096;

bool may_hold_text(std::span<const Value> values) {
    for (const Value& v : values)
        if (const auto* s = std::get_if<std::string>(&v);
            s && !s->empty() && ((*s)[0] == '{' || (*s)[0] == '['))
            return true;
    return false;
}

} // namespace

// The full states deltas refer to: those this peer sent, by object and slot ("" for the stream,
// else a call's name), and those it received, by sender too.
struct NetChannels {
    struct Out {
        compact::Flat base;
        uint32_t no = 0;
        std::string shape_sent; // the last shape the receivers were given
        double at = 0;
    };
    struct Base {
        uint32_t no = 0; // 0: none
        compact::Flat flat;
    };
    struct In {
        std::string shape, kinds; // the last shape given
        Base bases[2];            // the newest first: a delta on its way may name the one before
    };
    std::map<compact::ChannelKey, Out, compact::ChannelLess> out; // sender 0: this peer
    std::map<compact::ChannelKey, In, compact::ChannelLess> in;
    compact::Flat now, got;
    msg::Bases bases_out;
    size_t bases_used = 0, bases_size = 0;
    std::vector<uint8_t> delta;

    void clear() {
        out.clear();
        in.clear();
    }
    void forget(int sender) {
        in.erase(in.lower_bound(compact::ChannelRef{sender, INT_MIN, ""}),
                 in.lower_bound(compact::ChannelRef{sender + 1, INT_MIN, ""}));
    }
    Out& channel(int id, std::string_view slot) {
        auto it = out.find(compact::ChannelRef{0, id, slot});
        if (it == out.end()) it = out.emplace(compact::ChannelKey{0, id, std::string(slot)}, Out{}).first;
        return it->second;
    }
    // Whether `now` needs a new full state before a delta can refer to it.
    static bool stale(const Out& c, const compact::Flat& now, double t) {
        return c.no == 0 || c.base.shape != now.shape || t - c.at >= kRebaseSeconds;
    }
    // The values a delta from `sender` stands for, into `values`; false with `why`, which stays
    // empty when the base has not come yet (it is on its way, or was refused).
    bool expand(int sender, int id, std::string_view slot, uint32_t no, std::span<const uint8_t> body,
                Args& values, std::string& why) {
        auto it = in.find(compact::ChannelRef{sender, id, slot});
        if (it == in.end()) return false;
        In& c = it->second;
        const Base* b = c.bases[0].no == no ? &c.bases[0] : c.bases[1].no == no ? &c.bases[1] : nullptr;
        if (!b) return false;
        if (!compact::get_delta(body, b->flat, got, &why) || !compact::unflatten(got, values, &why)) {
            if (why.empty()) why = "a delta that does not read";
            return false;
        }
        return true;
    }
};

// What the service keeps from frame to frame so that steady traffic allocates nothing. Nothing
// here is used by two things at once: messages are read only at the start of a frame, streams
// written only at its end, and a message is encoded and handed to the link before anything else.
struct NetScratch {
    std::vector<std::span<const uint8_t>> packets;  // this frame's messages, as the link keeps them
    std::vector<std::span<const uint8_t>> messages; // the same, out of their batches
    NetChannels channels;
    // The operation last looked up, since a name mostly comes again to the same type.
    struct {
        const ComponentType* type = nullptr;
        std::string name;
        const OpInfo* op = nullptr;
    } last_op;
    const OpInfo* op_of(const ComponentType& type, std::string_view name) {
        if (last_op.type != &type || last_op.name != name) {
            last_op.type = &type;
            last_op.name.assign(name);
            last_op.op = type.op(name);
        }
        return last_op.op;
    }
    std::vector<std::vector<uint8_t>> arrived; // their bytes, from a link that does not lend them
    // Calls and streams are read over the last of their kind.
    Message call{msg::Call{}}, streams{msg::Streams{}}, other;
    std::vector<uint8_t> out; // the message being sent
    std::vector<NetStreamed*> reading;
    // Arguments of calls run here, by depth.
    std::vector<std::unique_ptr<Args>> local;
    size_t depth = 0;
    // The streams being written.
    std::vector<Ref<NetIdentity>> mine;
    std::vector<NetStreamed*> writing;
    msg::Streams streams_out;

    // Chosen by the first byte, so that a call is decoded over the previous call and streams over
    // the previous streams. Empty input counts as type 0 and goes to `other`, where decode refuses
    // it.
    Message& inbound(std::span<const uint8_t> bytes) {
        const uint8_t type = bytes.empty() ? 0 : bytes[0];
        return type == msg::Call::type ? call : type == msg::Streams::type ? streams : other;
    }
};

// What goes to the server, encoded here so that the wire format stays out of net.h.
struct NetWire {
    // False (logged) when the message is over the limit and was not sent.
    static bool send(Net& n, const Message& m, bool reliable) {
        if (!n.link_) return false;
        encode(m, n.scratch_->out);
        return send_out(n, message_name(m), reliable);
    }
    // The first `count` entries of `m`.
    static bool send(Net& n, const msg::Streams& m, size_t count, bool reliable) {
        if (!n.link_) return false;
        encode(m, count, n.scratch_->out);
        return send_out(n, "streams", reliable);
    }
    // The full states made since the last were sent, before anything that refers to them.
    static void send_bases(Net& n) {
        NetChannels& ch = n.scratch_->channels;
        if (ch.bases_used == 0 || !n.link_) return;
        encode(ch.bases_out, ch.bases_used, n.scratch_->out);
        ch.bases_used = 0;
        ch.bases_size = 0;
        send_out(n, "bases", true);
    }
    // A new full state of one of this peer's channels, to go out with the next send_bases().
    static void add_base(Net& n, NetChannels::Out& c, int id, std::string_view slot,
                         const compact::Flat& now) {
        NetChannels& ch = n.scratch_->channels;
        c.no = c.no == UINT32_MAX ? 1 : c.no + 1;
        c.at = n.world().clock().unscaled_time;
        c.base = now;
        msg::Bases& b = ch.bases_out;
        b.sender = 0;
        if (ch.bases_used == b.entries.size()) b.entries.emplace_back();
        msg::BaseEntry& e = b.entries[ch.bases_used];
        e.id = id;
        e.slot.assign(slot);
        e.no = c.no;
        e.shape = c.shape_sent != now.shape;
        e.body.clear();
        compact::put_full(now, e.shape, e.body);
        c.shape_sent = now.shape;
        const size_t bytes = e.slot.size() + e.body.size() + 24;
        if (ch.bases_used > 0 && ch.bases_size + bytes > kMaxMessage) {
            send_bases(n);
            std::swap(b.entries[0], e);
        }
        ++ch.bases_used;
        ch.bases_size += bytes;
    }
    // What is encoded in the scratch buffer.
    static bool send_out(Net& n, const char* what, bool reliable) {
        const std::vector<uint8_t>& bytes = n.scratch_->out;
        if (bytes.size() > kMaxMessage) {
            n.log(std::string("a ") + what + " message of " + std::to_string(bytes.size()) +
                  " bytes is over the limit: not sent");
            return false;
        }
        n.link_->send(bytes, reliable);
        return true;
    }
};

// What the server sends: NetHandler below.
void handle_message(Net& net, Message& m);

// ---------------------------------------------------------------------------------------------
// Streams

void NetStream::write(Value v) {
    // Does nothing on a stream that is being read.
    if (writing_) values_->push_back(std::move(v));
}

// Values have no quaternion kind, so it travels as four numbers, which read takes back in the same
// order.
void NetStream::write(Quat q) {
    write(q.x);
    write(q.y);
    write(q.z);
    write(q.w);
}

bool NetStream::read(Quat& out) {
    // Filled aside first, so `out` is left alone when the stream fails halfway through the four
    // numbers.
    Quat q;
    if (!(read(q.x) && read(q.y) && read(q.z) && read(q.w))) return false;
    out = q;
    return true;
}

// Gives the next value if it has the kind asked for and steps past it, else null. The first
// mismatch sets failed_, after which each read gives null without a further log line, so values
// after a gap are not taken for something else.
const Value* NetStream::next(size_t kind) {
    if (writing_ || failed_) return nullptr;
    // Indexed by kind, so the order must be that of the alternatives of Value.
    static const char* const kinds[] = {"int", "float", "bool", "string", "vec3"};
    std::string why;
    if (pos_ >= values_->size())
        why = "ends after " + std::to_string(values_->size()) + " values";
    else if ((*values_)[pos_].index() != kind)
        why = "has a " + std::string(value_kind((*values_)[pos_])) + " as value " + std::to_string(pos_ + 1);
    if (why.empty()) return &(*values_)[pos_++];
    failed_ = true;
    plat::log("net: the stream of " + *what_ + " from actor " + std::to_string(sender_) + " " + why +
              ", read as " + kinds[kind] + ": the rest is dropped");
    return nullptr;
}

// ---------------------------------------------------------------------------------------------
// Connection

Net::Net(World& w) : Service(w), scratch_(std::make_unique<NetScratch>()) {}
Net::~Net() = default;

void Net::log(const std::string& line) const {
    world().log().write("net: " + line);
}

template <class F> void Net::notify(F&& f) {
    World::Scope scope(world());
    // The listeners are gathered before any is called, since a callback may add or remove
    // components. Each is held with a Ref beside the bare pointer.
    std::vector<std::pair<NetListener*, Ref<Component>>> ls;
    for (Component* c : world().listening(Listens::net))
        if (!c->destroyed() && c->active_and_enabled()) ls.emplace_back(listener_of<NetListener>(c), c);
    // Tested again just before its turn: an earlier callback may have destroyed or disabled this
    // one, and the bare pointer may be used only while the Ref still holds.
    for (auto& [l, c] : ls)
        if (c && !c->destroyed() && c->active_and_enabled()) f(*l);
}

void Net::connect(const std::string& region, const std::string& game_version) {
    if (offline_) return log("offline: connect to " + region + " ignored");
    if (link_) return log("already connected: connect to " + region + " ignored");
    region_ = region;
    version_ = game_version;
    join_ = {};
    if (factory_) set_link(factory_(world(), region));
    if (!link_) {
        log("no network service to connect to in region " + region);
        later([this] { notify([](NetListener& l) { l.on_connection_lost(); }); });
        return;
    }
    state_ = NetState::connecting;
    NetWire::send(*this, msg::Hello{region, game_version}, true);
}

void Net::set_link(std::unique_ptr<NetLink> l) {
    link_ = std::move(l);
    // Counts each change, to null as well. frame_begin compares the number to learn that its link
    // is gone, which a pointer could not tell if a new link landed at the same address.
    ++link_generation_;
}

void Net::close_link() {
    reconnecting_ = false;
    token_.clear();
    received_ = 0;
    leave_locally();
    set_link(nullptr);
    state_ = NetState::disconnected;
    rooms_.clear();
}

void Net::disconnect() {
    if (!offline_ && !link_ && !reconnecting_) return;
    const bool was_in_room = in_room() || state_ == NetState::leaving;
    close_link();
    offline_ = false;
    if (was_in_room) later([this] { notify([](NetListener& l) { l.on_left_room(); }); });
    later([this] { notify([](NetListener& l) { l.on_connection_lost(); }); });
}

void Net::set_offline(bool on) {
    if (on == offline_) return;
    if (on) {
        // Listeners hear that the room was left but not that the connection was lost, since the
        // service goes straight on to act as connected.
        if (link_) {
            log("going offline: leaving the server");
            const bool was_in_room = in_room() || state_ == NetState::leaving;
            close_link();
            if (was_in_room) later([this] { notify([](NetListener& l) { l.on_left_room(); }); });
        }
        offline_ = true;
        // Connected with no link: offline, this object plays the server's part, so join_or_create
        // works at once.
        state_ = NetState::connected;
        later([this] { notify([](NetListener& l) { l.on_connected_to_master(); }); });
        return;
    }
    // No test for leaving, unlike above: offline, leave_room goes directly back to connected.
    const bool was_in_room = in_room();
    leave_locally();
    offline_ = false;
    state_ = NetState::disconnected;
    if (was_in_room) later([this] { notify([](NetListener& l) { l.on_left_room(); }); });
}

int Net::rtt_ms() const {
    return link_ ? link_->rtt_ms() : 0;
}

void Net::link_lost() {
    const bool can = !offline_ && in_room() && !token_.empty() && reconnect_window_ > 0 && factory_;
    if (!can) return lose_connection("the connection to the server was lost");
    const double now = world().clock().unscaled_time;
    set_link(nullptr);
    if (!reconnecting_) {
        reconnecting_ = true;
        give_up_at_ = now + reconnect_window_;
        tries_ = 0;
        log("the connection to the server was lost: coming back to room " + room_);
        notify([](NetListener& l) { l.on_reconnecting(); });
    }
    // Soon at first, then less often.
    next_try_ = now + std::min(4.0, 0.25 * (1 << std::min(tries_++, 4)));
}

void Net::try_to_come_back() {
    const double now = world().clock().unscaled_time;
    if (now >= give_up_at_) return lose_connection("could not come back to room " + room_ + " in time");
    if (now < next_try_) return;
    set_link(factory_(world(), region_));
    if (!link_) {
        next_try_ = now + std::min(4.0, 0.25 * (1 << std::min(tries_++, 4)));
        return;
    }
    NetWire::send(*this, msg::Hello{region_, version_}, true);
    NetWire::send(*this, msg::Rejoin{token_, received_}, true);
}

void Net::came_back(int actor, const std::string& room, const std::string& token) {
    if (actor != actor_ || room != room_)
        return lose_connection("the server gave another seat on coming back: the room is left");
    reconnecting_ = false;
    token_ = token;
    log("back in room " + room_ + " as actor " + std::to_string(actor_));
    notify([](NetListener& l) { l.on_reconnected(); });
}

// Tells the listeners at once, where disconnect puts it off, because this runs from frame_begin
// and not from a component's own call. The link is closed first, so a listener that answers with
// connect is not turned away as already connected.
void Net::lose_connection(const std::string& why) {
    log(why);
    const bool was_in_room = in_room() || state_ == NetState::leaving;
    close_link();
    if (was_in_room) notify([](NetListener& l) { l.on_left_room(); });
    notify([](NetListener& l) { l.on_connection_lost(); });
}

// ---------------------------------------------------------------------------------------------
// Lobby and rooms

void Net::join_lobby() {
    if (offline_) return log("offline: there is no lobby");
    if (state_ == NetState::joined_lobby) return;
    // The state stays connected until LobbyJoined arrives; asking does not change it.
    if (state_ != NetState::connected)
        return log(std::string("cannot join the lobby while ") + state_name(state_));
    NetWire::send(*this, msg::JoinLobby{}, true);
}

void Net::join_or_create(const std::string& name, const RoomOptions& options, const RoomProps& props) {
    if (offline_) {
        if (in_room()) return log("offline: already in room " + room_ + "; join of " + name + " ignored");
        enter_room(name, 1, 1, {1}, options, props);
        later([this] { notify([](NetListener& l) { l.on_joined_room(); }); });
        return;
    }
    if (state_ != NetState::connected && state_ != NetState::joined_lobby)
        return log("cannot join room " + name + " while " + state_name(state_));
    lobby_wanted_ = state_ == NetState::joined_lobby;
    state_ = NetState::joining;
    join_ = {name, options, props};
    NetWire::send(*this, msg::JoinOrCreate{name, options, props}, true);
}

void Net::create_room(const std::string& name, const RoomOptions& options, const RoomProps& props) {
    const bool listed =
        std::any_of(rooms_.begin(), rooms_.end(), [&name](const RoomInfo& r) { return r.name == name; });
    if (offline_ || listed) return join_or_create(name, options, props);
    if (state_ != NetState::connected && state_ != NetState::joined_lobby)
        return log("cannot make room " + name + " while " + state_name(state_));
    lobby_wanted_ = state_ == NetState::joined_lobby;
    state_ = NetState::joining;
    join_ = {name, options, props, true};
    ask_to_join();
}

void Net::ask_to_join() {
    NetWire::send(*this,
                  msg::CreateRoom{join_.room, join_.options, join_.props, join_.renumber, join_.moves > 0},
                  true);
}

void Net::move_to(const std::string& address) {
    // A chain of servers that keep sending the peer on is cut short.
    constexpr int most_moves = 3;
    constexpr size_t longest = 255;
    const bool usable = !address.empty() && address.size() <= longest &&
                        address.find(':') != std::string::npos &&
                        std::all_of(address.begin(), address.end(),
                                    [](char c) { return static_cast<unsigned char>(c) > 0x20; });
    const std::string where = usable ? address : "an address that cannot be used";
    if (!usable || join_.moves >= most_moves)
        return lose_connection("the server sent room " + join_.room + " on to " + where +
                               (usable ? " once too often" : "") + ": not joined");
    std::unique_ptr<NetLink> next = link_ ? link_->open_to(address) : nullptr;
    if (!next)
        return lose_connection("room " + join_.room + " is on the server at " + address +
                               ", which cannot be reached from here: not joined");
    log("room " + join_.room + " is on the server at " + address + ": moving there");
    set_link(std::move(next));
    ++join_.moves;
    join_.moving = true;
    state_ = NetState::connecting;
    NetWire::send(*this, msg::Hello{region_, version_}, true);
}

void Net::leave_room() {
    if (!in_room()) return log(std::string("leave_room while ") + state_name(state_));
    if (reconnecting_) return disconnect(); // there is no connection to leave through
    leave_locally();
    if (offline_) {
        state_ = NetState::connected;
        later([this] {
            notify([](NetListener& l) { l.on_left_room(); });
            notify([](NetListener& l) { l.on_connected_to_master(); });
        });
        return;
    }
    state_ = NetState::leaving;
    NetWire::send(*this, msg::LeaveRoom{}, true);
}

void Net::enter_room(const std::string& name, int actor, int host, std::vector<int> players,
                     const RoomOptions& options, const RoomProps& props) {
    room_ = name;
    actor_ = actor;
    host_ = host;
    players_ = std::move(players);
    std::sort(players_.begin(), players_.end());
    options_ = options;
    props_ = props;
    received_ = 0;
    next_id_ = 1;
    stream_acc_ = 0;
    replay_pending_ = false;
    rooms_.clear();
    scratch_->channels.clear();
    state_ = NetState::joined;
}

void Net::leave_locally() {
    for (auto it = ids_.begin(); it != ids_.end();) {
        NetIdentity* n = it->second.get();
        if (n && !n->is_scene()) {
            world().destroy(&n->object());
            it = ids_.erase(it);
            continue;
        }
        if (n) n->seq_in_ = n->seq_in_from_ = 0;
        ++it;
    }
    room_.clear();
    props_.clear();
    options_ = {};
    actor_ = host_ = 0;
    players_.clear();
    scratch_->channels.clear();
}

// ---------------------------------------------------------------------------------------------
// Identities, calls, creation

NetIdentity* Net::find(int id) const {
    auto it = ids_.find(id);
    if (it == ids_.end()) return nullptr;
    NetIdentity* n = it->second.get();
    // An entry whose object is destroyed counts as no entry, so its id can be given out again.
    return n && !n->destroyed() ? n : nullptr;
}

void Net::track(NetIdentity& n) {
    const std::string& name = n.object().name;
    if (n.id <= 0) return log("the identity on " + name + " has no id: not networked");
    // Level ids fill the range below kIdsPerActor, and instantiate numbers actor 1 from
    // kIdsPerActor + 1 up, so the two kinds cannot meet.
    if (n.is_scene() && !is_scene_id(n.id))
        return log("the level id " + std::to_string(n.id) + " on " + name + " is outside 1.." +
                   std::to_string(kIdsPerActor - 1) + ": not networked");
    Ref<NetIdentity>& slot = ids_[n.id];
    // Tracking the same identity twice is harmless, which is needed since both spawn and on_create
    // come here.
    if (slot.get() == &n) return;
    // A living holder keeps the id and the newcomer stays outside the network; an entry left by a
    // destroyed object is taken over.
    if (NetIdentity* other = slot.get(); other && !other->destroyed())
        return log("id " + std::to_string(n.id) + " on " + name + " is taken by " + other->object().name +
                   ": not networked");
    slot = Ref<NetIdentity>(&n);
}

void Net::untrack(NetIdentity& n) {
    auto it = ids_.find(n.id);
    // An identity that track refused as a duplicate carries the id of another, whose entry must
    // survive. A Ref already gone empty is cleared away too.
    if (it != ids_.end() && (it->second.get() == &n || !it->second)) ids_.erase(it);
}

bool Net::call(NetIdentity& who, std::string_view name, RpcTarget target, std::span<const Value> args,
               const Args* list, bool buffered) {
    // Only a call that goes wrong is named in the log: a good one allocates nothing for it.
    auto what = [&] { return "call " + std::string(name) + " on " + who.object().name; };
    if (!in_room() || reconnecting_) {
        log(what() + (reconnecting_ ? ": away from the room; dropped" : ": not in a room; dropped"));
        return false;
    }
    if (find(who.id) != &who) {
        log(what() + ": the object is not networked; dropped");
        return false;
    }
    // Refused here, where the sender can hear it, rather than dropped by the room.
    if (const char* why = name.size() > kMaxString ? "a name longer than the limit" : over_limit(args)) {
        log(what() + ": " + why + "; not sent");
        return false;
    }
    if (buffered && target == RpcTarget::host) {
        log(what() + ": only calls to all or to others are kept for later; sent unbuffered");
        buffered = false;
    }
    const bool to_me = target == RpcTarget::host && is_host();
    if (!offline_ && !to_me) {
        if (!link_) return false;
        // A record's text goes as a delta against the last full state of this object and name; a
        // buffered call stands alone, since it is replayed to peers that have no base.
        NetChannels& ch = scratch_->channels;
        bool standalone = true;
        if (!buffered && may_hold_text(args)) {
            compact::flatten(args, ch.now);
            if (compact::has_text(ch.now)) {
                NetChannels::Out& c = ch.channel(who.id, name);
                if (NetChannels::stale(c, ch.now, world().clock().unscaled_time)) {
                    NetWire::add_base(*this, c, who.id, name, ch.now);
                    NetWire::send_bases(*this);
                }
                ch.delta.clear();
                compact::put_delta(ch.now, c.base, ch.delta);
                encode_call(scratch_->out, who.id, name, target, c.no, ch.delta);
                standalone = false;
            }
        }
        if (standalone) encode_call(scratch_->out, who.id, name, target, buffered, args);
        if (!NetWire::send_out(*this, "call", true)) return false;
    }
    if (target == RpcTarget::all || to_me) {
        World::Scope scope(world());
        if (list) return deliver(who, name, *list, actor_, host_), true;
        // Operations take a list: one per depth of calls made from inside operations, since an
        // operation's arguments live until it returns.
        std::vector<std::unique_ptr<Args>>& local = scratch_->local;
        if (scratch_->depth == local.size()) local.push_back(std::make_unique<Args>());
        Args& a = *local[scratch_->depth++];
        a.assign(args.begin(), args.end());
        deliver(who, name, a, actor_, host_);
        --scratch_->depth;
    }
    return true;
}

namespace {

// Kept out of the way of calls that go well.
[[gnu::noinline, gnu::cold]] std::string call_line(std::string_view name, int sender, const SceneObject& obj,
                                                   const char* refused) {
    if (!refused)
        return "call " + std::string(name) + " from actor " + std::to_string(sender) + ": " + obj.name +
               " has no operation of that name; dropped";
    return "call " + std::string(name) + " from actor " + std::to_string(sender) + " on " + obj.name +
           " refused: " + refused;
}

} // namespace

void Net::deliver(NetIdentity& id, std::string_view name, const Args& args, int sender, int host) {
    SceneObject& obj = id.object();
    const int saved = sender_;
    sender_ = sender;
    bool known = false;
    const char* refused = nullptr;
    // Index loop: an operation may add components to this object.
    for (size_t i = 0; i < obj.components().size(); ++i) {
        Component* c = obj.components()[i].get();
        const ComponentType* type = c->type();
        const OpInfo* info = type && !type->ops.empty() ? scratch_->op_of(*type, name) : nullptr;
        if (!info || c->destroyed()) continue;
        known = true;
        const char* why = nullptr;
        if (!info->remote)
            why = "it is not a remote operation";
        else if (info->from == From::host && sender != host)
            why = "only the host may send it";
        else if (info->from == From::owner && sender != (id.is_scene() ? host : id.owner()))
            why = "only the owner of the object may send it";
        else if (!c->active_and_enabled())
            why = "the component is disabled";
        if (why) {
            if (!refused) refused = why;
            continue;
        }
        run_operation(*c, *info, name, args);
    }
    sender_ = saved;
    if (!known || refused) log(call_line(name, sender, obj, known ? refused : nullptr));
}

SceneObject* Net::instantiate(const std::string& path, Vec3 position, Quat rotation, NetScope scope) {
    if (!in_room() || reconnecting_) {
        log("cannot create " + path + (reconnecting_ ? ": away from the room" : ": not in a room"));
        return nullptr;
    }
    if (actor_ >= INT_MAX / kIdsPerActor) {
        log("cannot create " + path + ": actor " + std::to_string(actor_) + " has no network ids left");
        return nullptr;
    }
    // The next free number of this actor, going round, so an id is reused as late as possible.
    int id = 0;
    for (int tries = 1; tries < kIdsPerActor && id == 0; ++tries) {
        const int candidate = actor_ * kIdsPerActor + next_id_;
        next_id_ = next_id_ % (kIdsPerActor - 1) + 1;
        if (!find(candidate)) id = candidate;
    }
    if (id == 0) {
        log("cannot create " + path + ": every network id of this peer is in use");
        return nullptr;
    }
    return spawn(path, id, actor_, actor_, scope, position, rotation);
}

SceneObject* Net::spawn(const std::string& path, int id, int creator, int owner, NetScope belongs,
                        Vec3 position, Quat rotation) {
    World& w = world();
    World::Scope scope(w);
    SceneObject* tmpl = w.load_template(path);
    if (!tmpl) {
        log("no template " + path + ": object " + std::to_string(id) + " not created");
        return nullptr;
    }
    // The copy wakes when `building` ends, already knowing its id and owner; a creation is sent
    // before that, so that calls its components make at once arrive after it.
    World::Building building(w);
    SceneObject* obj = w.instantiate(*tmpl, position, rotation);
    if (!obj) return nullptr;
    NetIdentity* n = obj->get<NetIdentity>();
    if (!n) {
        log("the template " + path + " has no network identity: not created");
        w.destroy(obj);
        return nullptr;
    }
    n->id = id;
    n->creator_ = creator;
    n->owner_ = owner;
    n->scope_ = belongs;
    track(*n);
    if (creator == actor_ && !offline_)
        NetWire::send(*this, msg::Create{0, id, path, position, rotation, belongs == NetScope::room, 0},
                      true);
    return obj;
}

void Net::destroy(SceneObject* obj) {
    if (!obj || obj->is_destroyed()) return log("network destroy of an object that is already gone");
    NetIdentity* n = obj->get<NetIdentity>();
    if (!n || find(n->id) != n) return log(obj->name + " is not networked: not destroyed");
    if (n->is_scene()) return log(obj->name + " is a level object: it is not destroyed through the network");
    if (reconnecting_) return log(obj->name + " is not destroyed: away from the room");
    if (n->owner() != actor_ && !is_host())
        return log("actor " + std::to_string(actor_) + " may not destroy " + obj->name + " of actor " +
                   std::to_string(n->owner()) + ": refused");
    if (!offline_) NetWire::send(*this, msg::Destroy{0, n->id}, true);
    untrack(*n);
    world().destroy(obj);
}

void Net::remove_objects_of(int actor) {
    pass_room_objects(actor, host_);
    std::vector<SceneObject*> gone;
    for (auto it = ids_.begin(); it != ids_.end();) {
        NetIdentity* n = it->second.get();
        if (n && !n->is_scene() && !n->is_room_object() && n->creator_ == actor) {
            gone.push_back(&n->object());
            it = ids_.erase(it);
        } else {
            ++it;
        }
    }
    for (SceneObject* o : gone) world().destroy(o);
}

void Net::pass_room_objects(int from, int to) {
    if (from == to) return;
    for (auto& [id, ref] : ids_)
        if (NetIdentity* n = ref.get(); n && n->is_room_object() && n->owner_ == from) n->owner_ = to;
}

void Net::set_stream_rate(float per_second) {
    // Written as a negated comparison so that NaN is refused as well. frame_end divides by the
    // rate, so 0 must not get through.
    if (!(per_second > 0) || !std::isfinite(per_second))
        return log("stream rate " + std::to_string(per_second) + " ignored: it must be above 0");
    stream_rate_ = per_second;
}

// ---------------------------------------------------------------------------------------------
// The frame

void Net::frame_begin() {
    // Only what is here now: reactions may ask for more, which waits for the next frame.
    if (!pending_.empty()) { // an empty deque still allocates: none is made at rest
        std::deque<std::function<void()>> local;
        local.swap(pending_);
        for (auto& fn : local) fn();
    }

    if (reconnecting_ && !link_) try_to_come_back();
    if (!link_) return;
    NetLink* const link = link_.get();
    const uint64_t generation = link_generation_;
    link->update();
    // Lent by the link where it can, else received into storage of our own. Either stays
    // readable while a reaction closes the link.
    std::vector<std::span<const uint8_t>>& packets = scratch_->packets;
    packets.clear();
    if (!link->lend(packets)) {
        std::vector<std::vector<uint8_t>>& arrived = scratch_->arrived;
        size_t count = 0;
        for (;; ++count) {
            if (count == arrived.size()) arrived.emplace_back();
            if (!link->receive(arrived[count])) break;
        }
        for (size_t i = 0; i < count; ++i) packets.emplace_back(arrived[i]);
    }
    const bool lost = !link->open();
    World::Scope scope(world());
    std::vector<std::span<const uint8_t>>& messages = scratch_->messages;
    messages.clear();
    for (std::span<const uint8_t> bytes : packets) {
        std::string error;
        if (!unbatch(bytes, messages, &error)) log("a batch from the server was dropped: " + error);
    }
    for (std::span<const uint8_t> bytes : messages) {
        if (link_generation_ != generation) return; // a reaction disconnected (and maybe connected again)
        // Counted as the server counts what it sent this seat, to say on coming back what came.
        if (state_ == NetState::joined && !reconnecting_ && !bytes.empty() && bytes[0] != msg::Streams::type)
            ++received_;
        std::string error;
        Message& m = scratch_->inbound(bytes);
        if (!decode(bytes, m, &error)) {
            log("a message from the server was dropped: " + error);
            continue;
        }
        handle_message(*this, m);
    }
    if (lost && link_generation_ == generation) link_lost();
}

void Net::frame_end() {
    if (!link_) return;
    if (in_room() && !reconnecting_ && players_.size() > 1) {
        stream_acc_ += world().clock().unscaled_dt;
        const float interval = 1.0f / stream_rate_;
        if (stream_acc_ + 1e-4f >= interval) {
            stream_acc_ = std::max(0.0f, stream_acc_ - interval);
            if (stream_acc_ >= interval) stream_acc_ = 0; // a long frame does not make a burst
            write_streams();
        }
    }
    if (link_) link_->update();
}

void Net::scene_unloaded() {
    ids_.clear();
}

void Net::write_streams() {
    World::Scope scope(world());
    std::vector<Ref<NetIdentity>>& mine = scratch_->mine;
    mine.clear();
    for (const auto& [id, ref] : ids_)
        if (NetIdentity* n = ref.get();
            n && !n->destroyed() && n->is_mine() && n->object().active_in_hierarchy())
            mine.push_back(ref);
    // The type byte and the sender, then the entries' count.
    constexpr size_t head = 1 + 4 + 4;
    // Entries past `used` are kept, values and all, for the next time.
    msg::Streams& out = scratch_->streams_out;
    size_t used = 0;
    size_t size = head;
    for (const Ref<NetIdentity>& ref : mine) {
        NetIdentity* n = ref.get();
        if (!n || n->destroyed()) continue;
        if (used == out.entries.size()) out.entries.emplace_back();
        msg::StreamEntry& e = out.entries[used];
        e.id = n->id;
        e.values.clear();
        NetStream s(true, actor_, &e.values, n->object().name);
        streamed_of(n->object(), scratch_->writing);
        for (NetStreamed* c : scratch_->writing) c->on_stream(s);
        if (e.values.empty()) continue;
        // One value too large costs its own object's stream this time, not everybody's.
        const char* why = over_limit(e.values);
        if (why) {
            log("the stream of " + n->object().name + " has " + why + ": not sent");
            continue;
        }
        // A delta against the object's last full state, made anew when it is stale.
        NetChannels& ch = scratch_->channels;
        compact::flatten(e.values, ch.now);
        NetChannels::Out& c = ch.channel(n->id, "");
        const bool rebase = NetChannels::stale(c, ch.now, world().clock().unscaled_time);
        e.base = rebase ? c.no + 1 : c.no;
        e.body.clear();
        compact::put_delta(ch.now, rebase ? ch.now : c.base, e.body);
        const size_t bytes = encoded_size(e);
        if (head + bytes > kMaxMessage) {
            log("the stream of " + n->object().name + " has more than a message holds: not sent");
            continue;
        }
        if (rebase) {
            NetWire::add_base(*this, c, n->id, "", ch.now);
            e.base = c.no;
        }
        if (size + bytes > kMaxMessage) {
            NetWire::send_bases(*this);
            NetWire::send(*this, out, used, false);
            std::swap(out.entries[0], e); // the first of the next message
            used = 0;
            size = head;
        }
        out.entries[used].seq = ++n->seq_out_;
        ++used;
        size += bytes;
    }
    NetWire::send_bases(*this);
    if (used > 0) NetWire::send(*this, out, used, false);
}

// What the server sends, one handler per message.
struct NetHandler {
    Net& net;

    void unexpected(const Message& m) const {
        net.log(std::string("an unexpected ") + message_name(m) + " message while " + state_name(net.state_) +
                ": dropped");
    }
    template <class F> void notify(F&& f) { net.notify(std::forward<F>(f)); }

    void operator()(msg::Welcome& m) {
        if (net.reconnecting_) return; // the room's answer follows
        if (net.state_ != NetState::connecting) return unexpected(m);
        if (net.join_.moving) {
            // The game sees one join: the move between servers is the network service's.
            net.join_.moving = false;
            net.state_ = NetState::joining;
            return net.ask_to_join();
        }
        net.state_ = NetState::connected;
        notify([](NetListener& l) { l.on_connected_to_master(); });
    }
    void operator()(msg::Redirect& m) {
        if (net.state_ != NetState::joining) return unexpected(m);
        net.move_to(m.address);
    }
    void operator()(msg::LobbyJoined& m) {
        if (net.state_ != NetState::connected) return unexpected(m);
        net.state_ = NetState::joined_lobby;
        net.rooms_ = std::move(m.rooms);
        notify([](NetListener& l) { l.on_joined_lobby(); });
    }
    void operator()(msg::RoomList& m) {
        if (net.state_ == NetState::joined_lobby) net.rooms_ = std::move(m.rooms);
    }
    void operator()(msg::JoinedRoom& m) {
        if (net.reconnecting_) return net.came_back(m.actor, m.room, m.token);
        if (net.state_ != NetState::joining) return unexpected(m);
        if (m.actor <= 0 || !contains(m.players, m.actor) || !contains(m.players, m.host)) {
            net.log("a broken answer to joining room " + m.room + ": not joined");
            return failed("the server's answer was broken");
        }
        net.enter_room(m.room, m.actor, m.host, std::move(m.players), m.options, m.props);
        net.token_ = m.token;
        // The reaction waits for the room's replay, so that it sees the room's state.
        net.replay_pending_ = true;
    }
    void operator()(msg::RoomReplayed& m) {
        if (!net.in_room() || !net.replay_pending_) return unexpected(m);
        net.replay_pending_ = false;
        notify([](NetListener& l) { l.on_joined_room(); });
    }
    void operator()(msg::JoinFailed& m) {
        if (net.reconnecting_ && m.reason == kSeatInUse) return net.link_lost(); // not noticed yet: later
        if (net.reconnecting_)
            return net.lose_connection("could not come back to room " + net.room_ + ": " + m.reason);
        if (net.state_ != NetState::joining) return unexpected(m);
        net.log("could not join a room: " + m.reason);
        failed(m.reason);
    }
    void failed(const std::string& reason) {
        if (net.join_.moves > 0) {
            // On another server than the lobby was: its lobby, asked for now, answers later.
            net.state_ = NetState::connected;
            if (net.lobby_wanted_) NetWire::send(net, msg::JoinLobby{}, true);
            notify([&reason](NetListener& l) { l.on_join_failed(reason); });
            return;
        }
        net.state_ = net.lobby_wanted_ ? NetState::joined_lobby : NetState::connected;
        notify([&reason](NetListener& l) { l.on_join_failed(reason); });
    }
    void operator()(msg::LeftRoom& m) {
        if (net.state_ != NetState::leaving) return unexpected(m);
        net.state_ = NetState::connected;
        notify([](NetListener& l) { l.on_left_room(); });
        notify([](NetListener& l) { l.on_connected_to_master(); });
    }
    void operator()(msg::PlayerJoined& m) {
        if (!net.in_room()) return;
        if (m.actor <= 0 || contains(net.players_, m.actor)) return unexpected(m);
        net.players_.insert(std::upper_bound(net.players_.begin(), net.players_.end(), m.actor), m.actor);
        notify([a = m.actor](NetListener& l) { l.on_player_joined(a); });
    }
    void operator()(msg::PlayerLeft& m) {
        if (!net.in_room()) return;
        if (m.actor == net.actor_ || !contains(net.players_, m.actor)) return unexpected(m);
        std::erase(net.players_, m.actor);
        net.remove_objects_of(m.actor);
        net.scratch_->channels.forget(m.actor);
        notify([a = m.actor](NetListener& l) { l.on_player_left(a); });
    }
    void operator()(msg::HostChanged& m) {
        if (!net.in_room()) return;
        if (!contains(net.players_, m.actor)) return unexpected(m);
        // What the old host ran for the room, the new one runs: the room server did the same.
        net.pass_room_objects(net.host_, m.actor);
        net.host_ = m.actor;
        notify([a = m.actor](NetListener& l) { l.on_host_changed(a); });
    }
    void operator()(msg::Call& m) { call(m, net.host_); }
    // A buffered call replayed for this peer, judged by the host it was sent under.
    void operator()(msg::KeptCall& m) { call(m.call, m.host); }
    void call(msg::Call& m, int host) {
        if (!net.in_room()) return; // on its way while we left
        NetIdentity* n = net.find(m.id);
        if (!n)
            return net.log("call " + m.name + " from actor " + std::to_string(m.sender) +
                           " for unknown identity " + std::to_string(m.id) + ": dropped");
        if (m.base != 0) {
            std::string why;
            if (!net.scratch_->channels.expand(m.sender, m.id, m.name, m.base, m.body, m.args, why))
                return net.log("call " + m.name + " from actor " + std::to_string(m.sender) + " on " +
                               n->object().name + ": " + (why.empty() ? "its base is not here" : why) +
                               "; dropped");
        }
        net.deliver(*n, m.name, m.args, m.sender, host);
    }
    void operator()(msg::Bases& m) {
        if (!net.in_room()) return;
        NetChannels& ch = net.scratch_->channels;
        for (msg::BaseEntry& e : m.entries) {
            const std::string what = "a full state from actor " + std::to_string(m.sender) + " for " +
                                     std::to_string(e.id) + (e.slot.empty() ? "" : " " + e.slot);
            auto it = ch.in.find(compact::ChannelRef{m.sender, e.id, e.slot});
            if (it == ch.in.end()) {
                const auto from = ch.in.lower_bound(compact::ChannelRef{m.sender, INT_MIN, ""});
                const auto to = ch.in.lower_bound(compact::ChannelRef{m.sender + 1, INT_MIN, ""});
                if (static_cast<size_t>(std::distance(from, to)) >= kChannelsPerSender) {
                    net.log(what + ": the sender has too many; dropped");
                    continue;
                }
                it = ch.in.emplace(compact::ChannelKey{m.sender, e.id, e.slot}, NetChannels::In{}).first;
            }
            NetChannels::In& c = it->second;
            std::swap(c.bases[0], c.bases[1]);
            NetChannels::Base& b = c.bases[0];
            b.no = 0;
            std::string why;
            if (e.shape) {
                if (!compact::get_full(e.body, true, b.flat, &why)) {
                    net.log(what + " does not read (" + why + "); dropped");
                    continue;
                }
                c.shape = b.flat.shape;
                c.kinds = b.flat.kinds;
            } else {
                if (c.shape.empty() && c.kinds.empty()) {
                    net.log(what + " came before its shape; dropped");
                    continue;
                }
                b.flat.shape = c.shape;
                b.flat.kinds = c.kinds;
                if (!compact::get_full(e.body, false, b.flat, &why)) {
                    net.log(what + " does not read (" + why + "); dropped");
                    continue;
                }
            }
            b.no = e.no;
        }
    }
    void operator()(msg::Refused& m) { net.lose_connection("the server refused this game: " + m.reason); }
    void operator()(msg::Create& m) {
        if (!net.in_room()) return;
        const std::string what =
            "creation of " + m.path + " as " + std::to_string(m.id) + " by actor " + std::to_string(m.sender);
        if (m.sender <= 0 || creator_of(m.id) != m.sender || is_scene_id(m.id) || m.id % kIdsPerActor == 0)
            return net.log(what + ": the id is not the sender's; dropped");
        // A room object may outlive its creator and be another's now; a player's is its creator's.
        const int owner = m.owner > 0 ? m.owner : m.sender;
        if (!contains(net.players_, owner) || (!m.room && owner != m.sender))
            return net.log(what + ": its owner " + std::to_string(owner) + " is not in the room; dropped");
        if (net.find(m.id)) return net.log(what + ": the id is in use; dropped");
        net.spawn(m.path, m.id, m.sender, owner, m.room ? NetScope::room : NetScope::player, m.position,
                  m.rotation);
    }
    void operator()(msg::Destroy& m) {
        if (!net.in_room()) return;
        NetIdentity* n = net.find(m.id);
        if (!n)
            return net.log("destruction of unknown identity " + std::to_string(m.id) + " by actor " +
                           std::to_string(m.sender) + ": dropped");
        if (n->is_scene() || (n->owner() != m.sender && m.sender != net.host_))
            return net.log("actor " + std::to_string(m.sender) + " may not destroy " + n->object().name +
                           ": refused");
        SceneObject& obj = n->object();
        net.untrack(*n);
        net.world().destroy(&obj);
    }
    void operator()(msg::Streams& m) {
        if (!net.in_room()) return;
        for (msg::StreamEntry& e : m.entries) {
            NetIdentity* n = net.find(e.id);
            if (!n) {
                // Streams travel apart from creations and destructions: one of the sender's own
                // objects not here (yet, or any more) is no fault.
                if (is_scene_id(e.id) || creator_of(e.id) != m.sender)
                    net.log("stream from actor " + std::to_string(m.sender) + " for unknown identity " +
                            std::to_string(e.id) + ": dropped");
                continue;
            }
            if (n->owner() != m.sender) {
                net.log("stream of " + n->object().name + " from actor " + std::to_string(m.sender) +
                        ", who does not own it: dropped");
                continue;
            }
            if (n->seq_in_from_ == m.sender && e.seq <= n->seq_in_) continue; // older than what we have
            if (e.base != 0) {
                std::string why;
                if (!net.scratch_->channels.expand(m.sender, e.id, "", e.base, e.body, e.values, why)) {
                    // A base still on its way (streams may overtake it) is no fault of the sender's.
                    if (!why.empty())
                        net.log("stream of " + n->object().name + " from actor " + std::to_string(m.sender) +
                                ": " + why + "; dropped");
                    continue;
                }
            }
            n->seq_in_from_ = m.sender;
            n->seq_in_ = e.seq;
            Ref<NetIdentity> keep(n);
            NetStream s(false, m.sender, &e.values, n->object().name);
            net.sender_ = m.sender;
            std::vector<NetStreamed*>& streamed = net.scratch_->reading;
            streamed_of(n->object(), streamed);
            for (NetStreamed* c : streamed) {
                if (!keep) break;
                c->on_stream(s);
            }
            net.sender_ = 0;
        }
    }
    template <class T> void operator()(T& m) { unexpected(Message(m)); }
};

void handle_message(Net& net, Message& m) {
    std::visit(NetHandler{net}, m);
}

// ---------------------------------------------------------------------------------------------
// NetIdentity

PLAT_COMPONENT_IN(plat, NetIdentity)

void NetIdentity::on_create() {
    world().service<Net>().track(*this);
}

void NetIdentity::on_destroy() {
    // The service may be absent by the time an identity is destroyed, so it is looked up in the
    // form whose null is tested.
    if (Net* n = world().find_service<Net>()) n->untrack(*this);
}

int NetIdentity::owner() const {
    const Net* n = world().find_service<Net>();
    if (!n || !n->in_room()) return 0;
    return is_scene() ? n->host_actor() : owner_;
}

bool NetIdentity::is_mine() const {
    const Net* n = world().find_service<Net>();
    // The in_room test is needed: after leaving, both the owner and the actor are 0 and would
    // compare equal.
    return n && n->in_room() && owner() == n->actor();
}

bool NetIdentity::rpc(std::string_view name, RpcTarget target, const Args& args, bool buffered) {
    // Passes the list a second time as a pointer, so a local delivery uses it without copying.
    return world().service<Net>().call(*this, name, target, args, &args, buffered);
}

bool NetIdentity::rpc(std::string_view name, RpcTarget target, std::initializer_list<Value> args,
                      bool buffered) {
    // An initializer list is no Args, so null is passed and Net::call copies the values into a
    // list of its own for local delivery.
    return world().service<Net>().call(*this, name, target, {args.begin(), args.size()}, nullptr, buffered);
}

} // namespace plat
