#include "platform/net/room_server.h"

#include "platform/net/compact.h"

#include <algorithm>
#include <climits>
#include <cstdio>
#include <random>
#include <set>

namespace plat {

struct RoomServer::Join {
    std::string room;
    RoomOptions options;
    RoomProps props;
    bool renumber = false; // a new room is wanted: a name taken is counted on
    bool placed = false;   // another server sent the peer here: the room is made here
};

std::string next_room_name(const std::string& name) {
    size_t digits = name.size();
    while (digits > 0 && name[digits - 1] >= '0' && name[digits - 1] <= '9') --digits;
    // Up to nine digits are counted on; a longer number (or none) gets " 2" after it.
    if (digits == name.size() || name.size() - digits > 9) return name + " 2";
    return name.substr(0, digits) + std::to_string(std::stol(name.substr(digits)) + 1);
}

namespace {
// A seat's claim: 128 random bits, written in hex.
std::string new_token() {
    std::random_device rd;
    std::string t;
    char b[9];
    for (int i = 0; i < 4; ++i) {
        std::snprintf(b, sizeof b, "%08x", static_cast<unsigned>(rd()));
        t += b;
    }
    return t;
}
// For log lines: a token is never written in full.
std::string clipped(const std::string& token) {
    return token.substr(0, 4) + "...";
}
} // namespace

struct RoomServer::Room {
    std::string partition, name;
    uint64_t order = 0; // in the directory's order of rooms; 0 when made without one
    RoomOptions options;
    RoomProps props;
    int next_actor = 1;
    // By actor number: actors are numbered in the order they join. A seat whose connection is
    // lost has peer 0 until it is claimed again.
    std::vector<std::pair<int, PeerId>> members;
    int host_actor = 0;
    struct Seat {
        std::string token;
        double away_since = -1; // below 0 while its player is here
        uint32_t sent = 0;      // messages other than streams sent to it since it joined
        // The last of them, a ring: what a lost connection may not have delivered.
        std::vector<std::vector<uint8_t>> recent;
        size_t head = 0, count = 0;
        bool overflow = false;                       // it missed more than is kept
        std::map<int, std::vector<uint8_t>> streams; // while away: the latest of each sender
        [[nodiscard]] bool away() const { return away_since >= 0; }
    };
    std::map<int, Seat> seats; // by actor
    // The seat last looked up: the relay asks for every seat in turn, so the next is often it.
    std::map<int, Seat>::iterator seat_at = seats.end();
    Seat& seat(int actor) {
        if (seat_at != seats.end()) {
            if (seat_at->first == actor) return seat_at->second;
            if (auto next = std::next(seat_at); next != seats.end() && next->first == actor)
                return (seat_at = next)->second;
        }
        seat_at = seats.try_emplace(actor).first;
        return seat_at->second;
    }
    struct Object {
        int owner = 0;     // the actor in control
        bool room = false; // stays when its owner leaves, passing to the host
    };
    std::map<int, Object> objects; // network-created ones, by id
    struct Kept {
        int sender;
        int id;
        bool create;
        std::vector<uint8_t> bytes; // as relayed; a call as a kept_call
        int host = 0;               // of the room when it came
        // A call that a later one may replace: its name and the arguments that tell which.
        std::string name;
        Args key;
    };
    std::vector<Kept> kept; // creations and buffered calls, in the order received
    size_t buffered = 0;    // of `kept`, the calls
    // The last full state of each channel, and the last that carried its shape: by sender, id
    // and slot.
    struct Channel {
        msg::BaseEntry shaped, last;
    };
    std::map<compact::ChannelKey, Channel, compact::ChannelLess> channels;

    void forget_channels(int sender) {
        channels.erase(channels.lower_bound(compact::ChannelRef{sender, INT_MIN, ""}),
                       channels.lower_bound(compact::ChannelRef{sender + 1, INT_MIN, ""}));
    }
    // Each object's last stream, for a joiner to start from before its "joined" reaction runs.
    struct Last {
        int sender = 0;
        msg::StreamEntry entry;
    };
    std::map<int, Last> last;

    template <class F> void forget(F&& which) {
        std::erase_if(kept, [&](const Kept& k) {
            if (!which(k)) return false;
            if (!k.create) --buffered;
            return true;
        });
    }
    [[nodiscard]] int host() const { return host_actor; }
    [[nodiscard]] PeerId peer_of(int actor) const {
        for (const auto& [a, p] : members)
            if (a == actor) return p;
        return 0;
    }
    [[nodiscard]] std::vector<int> actors() const {
        std::vector<int> a;
        for (const auto& [actor, p] : members) a.push_back(actor);
        return a;
    }
};

struct RoomServer::Peer {
    // What waits for flush(): one batch being made, of one kind of delivery.
    std::vector<uint8_t> batch;
    size_t batched = 0;
    size_t first_at = 0; // where the first message starts, for a batch of one
    bool reliable = true;
    bool hello = false;
    std::string partition;
    bool in_lobby = false;
    Room* room = nullptr;
    int actor = 0;
    uint64_t claiming = 0; // the ticket of a claim on its way
    Join pending;          // what is asked while claiming
};

RoomServer::RoomServer(SendFn send) : send_(std::move(send)) {}
RoomServer::~RoomServer() = default;

// For what a peer should not have sent: besides the log line, the fault callback hears of it when
// one is set. Refused joins do not come through here.
void RoomServer::note(PeerId p, const std::string& line) {
    // Clipped: the line may quote whatever the peer sent.
    constexpr size_t most = 240;
    log_.write("server: peer " + std::to_string(p) + ": " +
               (line.size() > most ? line.substr(0, most) + "..." : line));
    if (on_fault_) on_fault_(p);
}

void RoomServer::send(PeerId p, const Message& m, bool reliable) {
    queue(p, encode(m), reliable);
}

namespace {
void emit(const RoomServer::SendFn& send, RoomServer::PeerId p, std::vector<uint8_t>& batch, size_t& count,
          size_t first_at, bool reliable) {
    if (count == 0) return;
    const std::span<const uint8_t> all(batch);
    send(p, count == 1 ? all.subspan(first_at) : all, reliable);
    batch.clear();
    count = 0;
}
} // namespace

void RoomServer::queue(PeerId p, std::span<const uint8_t> bytes, bool reliable) {
    // From the peer last queued for when it is the next: the relay goes through a room in turn.
    auto it = peer_at_;
    if (it == peers_.end() || it->first != p) {
        if (it != peers_.end()) ++it;
        if (it == peers_.end() || it->first != p) it = peers_.find(p);
    }
    if (it == peers_.end()) return;
    peer_at_ = it;
    Peer& peer = *it->second;
    // Room for the length too, at most 5 bytes.
    const bool fits = peer.batch.size() + bytes.size() + 5 <= kBatchBytes;
    if (peer.batched > 0 && (peer.reliable != reliable || !fits))
        emit(send_, p, peer.batch, peer.batched, peer.first_at, peer.reliable);
    if (bytes.size() + 6 > kBatchBytes) return send_(p, bytes, reliable); // alone, in its turn
    peer.reliable = reliable;
    const size_t before = peer.batch.size();
    batch_add(peer.batch, bytes);
    if (peer.batched++ == 0) peer.first_at = before + (peer.batch.size() - before - bytes.size());
}

void RoomServer::flush() {
    for (auto& [p, peer] : peers_) emit(send_, p, peer->batch, peer->batched, peer->first_at, peer->reliable);
}

void RoomServer::to_seat(Room& r, int actor, PeerId p, std::span<const uint8_t> bytes, bool reliable,
                         int from) {
    if (limits_.reconnect_s > 0) {
        Room::Seat& s = r.seat(actor);
        if (!reliable) {
            if (s.away()) s.streams[from].assign(bytes.begin(), bytes.end());
        } else {
            ++s.sent;
            const size_t most = std::max<size_t>(1, limits_.missed);
            if (s.count < most) {
                if (s.recent.size() < most)
                    s.recent.resize(std::min(most, std::max<size_t>(16, 2 * s.count)));
                s.recent[(s.head + s.count) % s.recent.size()].assign(bytes.begin(), bytes.end());
                ++s.count;
            } else {
                if (s.away()) s.overflow = true;
                s.recent[s.head].assign(bytes.begin(), bytes.end());
                s.head = (s.head + 1) % s.recent.size();
            }
        }
    }
    if (p) queue(p, bytes, reliable);
}

void RoomServer::to_room(Room& r, std::span<const uint8_t> bytes, bool reliable, int except_actor) {
    for (const auto& [actor, p] : r.members)
        if (actor != except_actor) to_seat(r, actor, p, bytes, reliable, except_actor);
}

// Names are unique within a partition only: two partitions may each have a room of the same name.
RoomServer::Room* RoomServer::find_room(const std::string& partition, const std::string& name) {
    for (auto& r : rooms_)
        if (r->partition == partition && r->name == name) return r.get();
    return nullptr;
}

std::vector<RoomInfo> RoomServer::list(const std::string& partition) const {
    // In the directory's order, rooms made without it after the others, in their own order.
    std::vector<std::pair<uint64_t, RoomInfo>> all;
    for (const auto& r : rooms_)
        if (r->partition == partition && r->options.visible)
            all.push_back(
                {r->order ? r->order : UINT64_MAX,
                 {r->name, static_cast<int>(r->members.size()), r->options.max_players, r->options.open}});
    const size_t here = all.size();
    if (places_) places_->rooms_elsewhere(partition, all);
    // A name held here is this server's room, whatever another server says.
    for (size_t i = here; i < all.size(); ++i)
        for (size_t j = 0; j < here; ++j)
            if (all[i].second.name == all[j].second.name) all[i].first = 0;
    std::erase_if(all, [](const auto& e) { return e.first == 0; });
    std::stable_sort(all.begin(), all.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<RoomInfo> out;
    out.reserve(all.size());
    for (auto& [order, info] : all) out.push_back(std::move(info));
    return out;
}

void RoomServer::refresh_lobbies() {
    std::set<std::string> partitions;
    for (const auto& [id, p] : peers_)
        if (p->in_lobby && !p->room) partitions.insert(p->partition);
    for (const auto& partition : partitions) lobby_changed(partition);
}

std::vector<RoomServer::Held> RoomServer::held() const {
    std::vector<Held> out;
    out.reserve(rooms_.size());
    for (const auto& r : rooms_)
        out.push_back(
            {r->partition,
             {r->name, static_cast<int>(r->members.size()), r->options.max_players, r->options.open},
             r->options.visible,
             r->order});
    return out;
}

void RoomServer::redirect(PeerId p, const std::string& address) {
    log_.write("server: peer " + std::to_string(p) + " sent to the server at " + address);
    send(p, msg::Redirect{address});
    // Out now: the transport lets the peer go after what it has, and the batch is not yet that.
    if (auto it = peers_.find(p); it != peers_.end())
        emit(send_, p, it->second->batch, it->second->batched, it->second->first_at, it->second->reliable);
    if (on_redirect_) on_redirect_(p);
}

void RoomServer::join(PeerId p, Peer& peer, Join j) {
    if (peer.room) return send(p, msg::JoinFailed{"already in a room"});
    if (peer.claiming) return send(p, msg::JoinFailed{"already joining a room"});
    if (j.room.empty()) return send(p, msg::JoinFailed{"a room needs a name"});
    const Limits& l = limits_;
    if (l.room_name && j.room.size() > l.room_name)
        return send(p, msg::JoinFailed{"the room name is too long"});
    const bool here = find_room(peer.partition, j.room) != nullptr;
    if (places_ && (!here || j.renumber)) {
        // Not here: maybe on another server, or a new room that another server should hold.
        if (!here && !j.renumber)
            if (std::string there = places_->holder(peer.partition, j.room); !there.empty())
                return redirect(p, there);
        if (!j.placed)
            if (std::string there = places_->place_new(peer.partition); !there.empty())
                return redirect(p, there);
        peer.claiming = next_ticket_++;
        peer.pending = std::move(j);
        places_->claim(peer.claiming, peer.partition, peer.pending.room, peer.pending.renumber);
        return;
    }
    make_or_enter(p, peer, j, 0);
}

void RoomServer::claimed(uint64_t ticket, const RoomPlaces::Claim& c) {
    auto it = std::find_if(peers_.begin(), peers_.end(),
                           [ticket](const auto& e) { return e.second->claiming == ticket; });
    if (it == peers_.end()) {
        // The peer went while its claim was on its way.
        if (c.ours && places_) places_->released(c.partition, c.name);
        return;
    }
    const PeerId p = it->first;
    Peer& peer = *it->second;
    peer.claiming = 0;
    Join j = std::move(peer.pending);
    if (!c.ours && !c.unreachable) {
        if (!c.holder.empty()) return redirect(p, c.holder);
        return send(p, msg::JoinFailed{"the room name " + j.room + " could not be had"});
    }
    if (c.ours) j.room = c.name;
    make_or_enter(p, peer, j, c.ours ? c.order : 0);
}

void RoomServer::make_or_enter(PeerId p, Peer& peer, Join& j, uint64_t order) {
    const Limits& l = limits_;
    Room* r = find_room(peer.partition, j.room);
    if (r && j.renumber) {
        // A new room was wanted: a name taken here since the peer looked is counted on.
        for (int tries = 0; r && tries < 1000; ++tries) {
            j.room = next_room_name(j.room);
            r = find_room(peer.partition, j.room);
        }
        if (r || (l.room_name && j.room.size() > l.room_name))
            return send(p, msg::JoinFailed{"no free name for a new room"});
    }
    if (r && !r->options.open) return send(p, msg::JoinFailed{"the room " + j.room + " is closed"});
    if (r && r->options.max_players > 0 && static_cast<int>(r->members.size()) >= r->options.max_players)
        return send(p, msg::JoinFailed{"the room " + j.room + " is full"});
    if (!r) {
        auto refuse = [&](const std::string& why) {
            if (order && places_) places_->released(peer.partition, j.room);
            send(p, msg::JoinFailed{why});
        };
        if (l.props && j.props.size() > l.props) return refuse("too many room properties");
        size_t bytes = 0;
        for (const auto& [k, v] : j.props) bytes += k.size() + v.size();
        if (l.prop_bytes && bytes > l.prop_bytes) return refuse("the room properties are too long");
        if (l.rooms && rooms_.size() >= l.rooms) return refuse("the server has no room left");
        auto room = std::make_unique<Room>();
        room->partition = peer.partition;
        room->name = j.room;
        room->order = order;
        room->options = j.options;
        room->props = std::move(j.props);
        r = room.get();
        rooms_.push_back(std::move(room));
        log_.write("server: room " + r->partition + "/" + r->name + " made by peer " + std::to_string(p));
    }
    enter(p, peer, *r);
}

void RoomServer::send_bases(Room& r, int actor, PeerId p) {
    for (const auto& [key, c] : r.channels) {
        msg::Bases b{key.sender, {c.shaped}};
        if (c.last.no != c.shaped.no) b.entries.push_back(c.last);
        to_seat(r, actor, p, encode(b), true, 0);
    }
}

void RoomServer::enter(PeerId p, Peer& peer, Room& r) {
    const int actor = r.next_actor++;
    r.members.emplace_back(actor, p);
    if (r.host_actor == 0 && r.members.size() == 1) r.host_actor = actor;
    peer.room = &r;
    peer.actor = actor;
    Room::Seat& seat = r.seats[actor];
    seat.token = new_token();
    send(p, msg::JoinedRoom{r.name, actor, r.host(), r.actors(), r.options, r.props, seat.token});
    for (const auto& k : r.kept) to_seat(r, actor, p, k.bytes, true, 0);
    send_bases(r, actor, p);
    // Each sender's last streams of the objects it still owns, then word that the replay is done.
    std::map<int, msg::Streams> by_sender;
    for (const auto& [id, l] : r.last) {
        const auto it = r.objects.find(id);
        const int owner = is_scene_id(id) ? r.host() : it == r.objects.end() ? -1 : it->second.owner;
        if (owner != l.sender) continue; // the host passed on since: the new host streams soon
        msg::Streams& m = by_sender[l.sender];
        m.sender = l.sender;
        m.entries.push_back(l.entry);
    }
    for (const auto& [sender, m] : by_sender) send(p, Message(m));
    // Counted like every reliable message to the seat, as the game counts what it received.
    to_seat(r, actor, p, encode(msg::RoomReplayed{}), true, 0);
    to_room(r, encode(msg::PlayerJoined{actor}), true, actor);
    rehost(r, 0); // everyone else is away: the newcomer runs the room
    lobby_changed(peer.partition);
}

void RoomServer::lobby_changed(const std::string& partition) {
    std::vector<uint8_t> bytes;
    for (const auto& [id, p] : peers_) {
        if (!p->in_lobby || p->room || p->partition != partition) continue;
        if (bytes.empty()) bytes = encode(msg::RoomList{list(partition)});
        queue(id, bytes, true);
    }
}

void RoomServer::connected(PeerId p) {
    if (peers_.count(p)) {
        note(p, "connected twice");
        return;
    }
    peers_[p] = std::make_unique<Peer>();
}

void RoomServer::disconnected(PeerId p, bool goodbye) {
    auto it = peers_.find(p);
    if (it == peers_.end()) return;
    Peer& peer = *it->second;
    if (peer.room && limits_.reconnect_s > 0 && !goodbye)
        away(*peer.room, peer.actor);
    else if (peer.room)
        leave(p, peer, false);
    peer_at_ = peers_.end();
    peers_.erase(p);
}

void RoomServer::away(Room& r, int actor) {
    for (auto& [a, p] : r.members)
        if (a == actor) p = 0;
    Room::Seat& seat = r.seats[actor];
    seat.away_since = now_;
    log_.write("server: actor " + std::to_string(actor) + " of room " + r.partition + "/" + r.name +
               " lost its connection: the seat is kept for " + std::to_string(int(limits_.reconnect_s)) +
               " s");
    if (r.host_actor == actor) {
        r.host_actor = 0;
        rehost(r, actor);
    }
}

void RoomServer::rehost(Room& r, int old_host) {
    if (r.host_actor != 0) return;
    int next = 0;
    for (const auto& [a, p] : r.members)
        if (p) {
            next = a;
            break;
        }
    if (next == 0) return; // nobody here to be the host: the first to come back is
    r.host_actor = next;
    // The room objects of whoever ran them pass to the new host, as when a host leaves.
    std::set<int> passed;
    for (auto& [id, o] : r.objects)
        if (o.room && (o.owner == old_host || o.owner == 0)) {
            o.owner = next;
            passed.insert(id);
        }
    pass_on(r, passed);
    log_.write("server: room " + r.partition + "/" + r.name + " passed its host to actor " +
               std::to_string(next));
    to_room(r, encode(msg::HostChanged{next}), true);
}

void RoomServer::tick(double now_s) {
    now_ = std::max(now_, now_s);
    if (limits_.reconnect_s <= 0) return;
    std::vector<std::pair<Room*, int>> expired;
    for (auto& r : rooms_)
        for (auto& [actor, seat] : r->seats)
            if (seat.away() && (seat.overflow || now_ - seat.away_since >= limits_.reconnect_s))
                expired.emplace_back(r.get(), actor);
    for (auto [r, actor] : expired) {
        if (std::none_of(rooms_.begin(), rooms_.end(), [r](const auto& x) { return x.get() == r; })) continue;
        log_.write("server: actor " + std::to_string(actor) + " of room " + r->partition + "/" + r->name +
                   " did not come back: it leaves");
        drop_member(r, actor);
    }
}

void RoomServer::leave(PeerId p, Peer& peer, bool reply) {
    Room* r = peer.room;
    const int actor = peer.actor;
    peer.room = nullptr;
    peer.actor = 0;
    if (reply) send(p, msg::LeftRoom{});
    drop_member(r, actor);
}

void RoomServer::drop_member(Room* r, int actor) {
    const bool was_host = r->host() == actor;
    std::erase_if(r->members, [actor](const auto& m) { return m.first == actor; });
    r->seat_at = r->seats.end();
    r->seats.erase(actor);
    if (was_host) r->host_actor = 0;

    std::set<int> gone, passed;
    for (auto it = r->objects.begin(); it != r->objects.end();) {
        if (it->second.owner != actor) {
            ++it;
        } else if (it->second.room && !r->members.empty()) {
            passed.insert(it->first);
            (it++)->second.owner = 0; // the next host's
        } else {
            gone.insert(it->first);
            it = r->objects.erase(it);
        }
    }
    // Level objects pass to the next host, and with them what the host said about them; room
    // objects pass with what was said about them by anyone.
    for (const int id : gone) r->last.erase(id);
    r->forget([&](const Room::Kept& k) {
        return gone.count(k.id) || (!k.create && k.sender == actor && !passed.count(k.id) &&
                                    !(k.host == actor && is_scene_id(k.id)));
    });
    r->forget_channels(actor);

    const std::string partition = r->partition;
    if (r->members.empty()) {
        log_.write("server: room " + r->partition + "/" + r->name + " closed");
        if (places_ && r->order) places_->released(r->partition, r->name);
        std::erase_if(rooms_, [r](const auto& room) { return room.get() == r; });
    } else {
        // Who runs them now: the host, or the next one when the host is the one who left.
        const int runner = was_host ? 0 : r->host();
        for (int id : passed) r->objects[id].owner = runner;
        to_room(*r, encode(msg::PlayerLeft{actor}), true);
        if (was_host) rehost(*r, actor);
        for (int id : passed)
            if (r->objects[id].owner == 0) r->objects[id].owner = r->host();
        pass_on(*r, passed);
    }
    lobby_changed(partition);
}

void RoomServer::pass_on(Room& r, const std::set<int>& ids) {
    if (ids.empty()) return;
    // A later joiner is told who controls them now; every peer here works it out for itself.
    for (Room::Kept& k : r.kept) {
        if (!k.create || !ids.count(k.id)) continue;
        std::optional<Message> m = decode(k.bytes);
        if (!m || !std::holds_alternative<msg::Create>(*m)) continue;
        std::get<msg::Create>(*m).owner = r.objects[k.id].owner;
        k.bytes = encode(*m);
    }
}

// One handler per message a peer may send.
struct RoomServer::Handler {
    RoomServer& s;
    PeerId p;
    Peer& peer;
    std::span<const uint8_t> bytes; // the message as it came

    void operator()(msg::Hello& m) {
        if (peer.hello) return s.note(p, "said hello twice");
        if (m.wire != kWireVersion) {
            s.note(p, "said hello with wire version " + std::to_string(m.wire) + ", not " +
                          std::to_string(kWireVersion));
            return s.send(p, msg::Refused{"this server speaks wire version " + std::to_string(kWireVersion) +
                                          ", the game " + std::to_string(m.wire)});
        }
        peer.hello = true;
        peer.partition = m.region + "/" + m.version;
        s.send(p, msg::Welcome{});
    }
    void operator()(msg::JoinLobby&) {
        if (peer.room) return s.note(p, "asked for the lobby while in a room");
        peer.in_lobby = true;
        s.send(p, msg::LobbyJoined{s.list(peer.partition)});
    }
    void operator()(msg::JoinOrCreate& m) {
        s.join(p, peer, {std::move(m.room), m.options, std::move(m.props)});
    }
    void operator()(msg::CreateRoom& m) {
        s.join(p, peer, {std::move(m.room), m.options, std::move(m.props), m.renumber, m.placed});
    }
    void operator()(msg::Rejoin& m) {
        if (peer.room) return s.send(p, msg::JoinFailed{"already in a room"});
        Room* r = nullptr;
        int actor = 0;
        for (auto& room : s.rooms_) {
            if (room->partition != peer.partition) continue;
            for (auto& [a, seat] : room->seats)
                if (!m.token.empty() && seat.token == m.token) r = room.get(), actor = a;
        }
        if (!r) {
            s.log_.write("server: peer " + std::to_string(p) + " came back with a token that claims no seat");
            return s.send(p, msg::JoinFailed{"no seat to come back to"});
        }
        Room::Seat& seat = r->seats[actor];
        if (!seat.away()) return s.send(p, msg::JoinFailed{kSeatInUse});
        const std::string who = "actor " + std::to_string(actor) + " of room " + r->partition + "/" + r->name;
        // What it got is a prefix of what was sent; the rest must still be here.
        if (seat.overflow || m.received > seat.sent || seat.sent - m.received > seat.count) {
            s.log_.write("server: " + who + " missed more than was kept: it leaves");
            s.drop_member(r, actor);
            return s.send(p, msg::JoinFailed{"the room went on without you"});
        }
        for (auto& [a, q] : r->members)
            if (a == actor) q = p;
        seat.away_since = -1;
        seat.token = new_token(); // the old one claims nothing from now on
        peer.room = r;
        peer.actor = actor;
        s.log_.write("server: peer " + std::to_string(p) + " came back as " + who + " (token " +
                     clipped(m.token) + ")");
        s.send(p, msg::JoinedRoom{r->name, actor, r->host(), r->actors(), r->options, r->props, seat.token});
        const size_t ring = seat.recent.size();
        const uint32_t first_kept = seat.sent - static_cast<uint32_t>(seat.count);
        for (uint32_t i = m.received; i != seat.sent; ++i)
            s.queue(p, seat.recent[(seat.head + (i - first_kept)) % ring], true);
        for (const auto& [from, bytes] : seat.streams) s.queue(p, bytes, false);
        seat.streams.clear();
        s.rehost(*r, 0);
    }
    void operator()(msg::LeaveRoom&) {
        if (!peer.room) return s.note(p, "left a room it was not in");
        s.leave(p, peer, true);
    }
    void operator()(msg::Call& m) {
        if (!peer.room) return s.note(p, "sent call " + m.name + " outside a room");
        if (m.name.empty()) return s.note(p, "sent a call without a name");
        // A later joiner has no base for it.
        if (m.buffered && m.base != 0) return s.note(p, "sent buffered call " + m.name + " as a delta");
        Room& r = *peer.room;
        m.sender = peer.actor;
        restamp_call(this->bytes, m.sender, s.out_);
        const std::vector<uint8_t>& bytes = s.out_;
        if (m.target == RpcTarget::host) {
            // The host may have changed since the sender looked: then it is the sender itself.
            if (const int host = r.host()) s.to_seat(r, host, r.peer_of(host), bytes, true, peer.actor);
            return;
        }
        if (m.buffered) {
            const Supersede* rule = nullptr;
            for (const Supersede& x : s.supersedes_)
                if (x.name == m.name) rule = &x;
            Args key;
            if (rule && rule->key_args > 0) {
                // The server reads only a call's head: the few that are keyed by their arguments
                // have theirs read here.
                Args values = m.args;
                std::string why;
                if (values.empty() && !m.body.empty() && !compact::get_values(m.body, values, &why))
                    values.clear();
                if (values.size() < rule->key_args)
                    rule = nullptr;
                else
                    key.assign(values.begin(), values.begin() + static_cast<std::ptrdiff_t>(rule->key_args));
            }
            if (rule) {
                r.forget([&](const Room::Kept& k) {
                    return !k.create && k.id == m.id && k.name == m.name && k.key == key;
                });
            }
            const size_t most = s.limits_.buffered_calls;
            if (most == 0 || r.buffered < most) {
                r.kept.push_back({peer.actor, m.id, false, encode(msg::KeptCall{r.host(), m}), r.host(),
                                  rule ? m.name : std::string(), std::move(key)});
                ++r.buffered;
            } else {
                // The room is full, which is not this peer's fault alone: a line, no fault.
                s.log_.write("server: room " + r.name + " keeps " + std::to_string(most) +
                             " buffered calls at most: call " + m.name.substr(0, 64) + " of peer " +
                             std::to_string(p) + " relayed but not kept");
            }
        }
        s.to_room(r, bytes, true, peer.actor);
    }
    void operator()(msg::Create& m) {
        if (!peer.room) return s.note(p, "created " + m.path + " outside a room");
        Room& r = *peer.room;
        if (creator_of(m.id) != peer.actor || is_scene_id(m.id) || m.id % kIdsPerActor == 0)
            return s.note(p, "created " + m.path + " with id " + std::to_string(m.id) +
                                 ", which is not its own");
        if (r.objects.count(m.id)) return s.note(p, "created id " + std::to_string(m.id) + " twice");
        if (m.path.empty()) return s.note(p, "created an object without a template");
        const Limits& l = s.limits_;
        if (l.path && m.path.size() > l.path)
            return s.note(p, "created id " + std::to_string(m.id) + " with a path of " +
                                 std::to_string(m.path.size()) + " bytes");
        // An actor's objects are the ids of its own range (which the check above keeps within int).
        const int lowest = peer.actor * kIdsPerActor;
        const int highest = static_cast<int>(std::min<long long>(INT_MAX, 1LL * lowest + kIdsPerActor - 1));
        if (l.objects_per_actor &&
            static_cast<size_t>(std::distance(r.objects.lower_bound(lowest),
                                              r.objects.upper_bound(highest))) >= l.objects_per_actor)
            return s.note(p, "created id " + std::to_string(m.id) + " beyond its " +
                                 std::to_string(l.objects_per_actor) + " objects");
        m.sender = peer.actor;
        m.owner = peer.actor;
        r.objects[m.id] = {peer.actor, m.room};
        auto bytes = encode(m);
        r.kept.push_back({peer.actor, m.id, true, bytes, 0, {}, {}});
        s.to_room(r, bytes, true, peer.actor);
    }
    void operator()(msg::Destroy& m) {
        if (!peer.room) return s.note(p, "destroyed an object outside a room");
        Room& r = *peer.room;
        auto it = r.objects.find(m.id);
        if (it == r.objects.end()) return s.note(p, "destroyed unknown id " + std::to_string(m.id));
        if (it->second.owner != peer.actor && r.host() != peer.actor)
            return s.note(p, "may not destroy id " + std::to_string(m.id) + " of actor " +
                                 std::to_string(it->second.owner));
        r.objects.erase(it);
        r.last.erase(m.id);
        r.forget([&](const Room::Kept& k) { return k.id == m.id; });
        std::erase_if(r.channels, [&](const auto& c) { return c.first.id == m.id; });
        m.sender = peer.actor;
        s.to_room(r, encode(m), true, peer.actor);
    }
    [[nodiscard]] bool owns(const Room& r, int id) const {
        const auto it = r.objects.find(id);
        const int owner = is_scene_id(id) ? r.host() : it == r.objects.end() ? -1 : it->second.owner;
        return owner == peer.actor;
    }
    // Streams travel apart from creations and destructions: an id of the peer's own that the
    // room does not know is a stream that overtook its creation (lost and sent again), or that
    // crossed its destruction by the host. Dropped, but no fault.
    [[nodiscard]] bool unknown_own(const Room& r, int id) const {
        return !is_scene_id(id) && creator_of(id) == peer.actor && !r.objects.count(id);
    }
    void operator()(msg::Streams& m) {
        if (!peer.room) return; // a stream that was on its way when the peer left
        Room& r = *peer.room;
        std::erase_if(m.entries, [&](const msg::StreamEntry& e) {
            if (owns(r, e.id)) return false;
            if (unknown_own(r, e.id)) return true;
            s.note(p, "streamed id " + std::to_string(e.id) + ", which it does not own");
            return true;
        });
        if (m.entries.empty()) return;
        for (const msg::StreamEntry& e : m.entries) {
            Room::Last& l = r.last[e.id];
            l.sender = peer.actor;
            l.entry.id = e.id;
            l.entry.seq = e.seq;
            l.entry.base = e.base;     // a delta against a full state the room keeps too
            l.entry.values = e.values; // over the last one's storage
            l.entry.body = e.body;
        }
        m.sender = peer.actor;
        encode(m, s.out_);
        s.to_room(r, s.out_, false, peer.actor);
    }
    // Full states: a stream's only from the object's owner; a call's from anyone, since each
    // sender's channels are its own.
    void operator()(msg::Bases& m) {
        if (!peer.room) return;
        Room& r = *peer.room;
        const Limits& l = s.limits_;
        std::erase_if(m.entries, [&](msg::BaseEntry& e) {
            const char* why = nullptr;
            if (e.slot.empty() && !owns(r, e.id)) {
                if (unknown_own(r, e.id)) return true;
                why = "which it does not own";
            } else if (l.slot && e.slot.size() > l.slot)
                why = "with a slot too long";
            if (why) {
                s.note(p, "sent a full state for id " + std::to_string(e.id) + ", " + why);
                return true;
            }
            auto it = r.channels.find(compact::ChannelRef{peer.actor, e.id, e.slot});
            if (it == r.channels.end()) {
                const auto from = r.channels.lower_bound(compact::ChannelRef{peer.actor, INT_MIN, ""});
                const auto to = r.channels.lower_bound(compact::ChannelRef{peer.actor + 1, INT_MIN, ""});
                if (l.channels_per_actor &&
                    static_cast<size_t>(std::distance(from, to)) >= l.channels_per_actor) {
                    s.note(p, "sent a full state beyond its " + std::to_string(l.channels_per_actor) +
                                  " channels");
                    return true;
                }
                if (!e.shape) {
                    s.note(p, "sent a full state for id " + std::to_string(e.id) + " before its shape");
                    return true;
                }
                it = r.channels.emplace(compact::ChannelKey{peer.actor, e.id, e.slot}, Room::Channel{}).first;
            }
            Room::Channel& c = it->second;
            c.last = e;
            if (e.shape) c.shaped = e;
            return false;
        });
        if (m.entries.empty()) return;
        m.sender = peer.actor;
        encode(m, s.out_);
        s.to_room(r, s.out_, true, peer.actor);
    }
    template <class T> void operator()(T& m) {
        s.note(p, std::string("sent a ") + message_name(Message(m)) + " message");
    }
};

Message& RoomServer::inbound(std::span<const uint8_t> bytes) {
    const uint8_t type = bytes.empty() ? 0 : bytes[0];
    return type == msg::Call::type      ? calls_in_
           : type == msg::Streams::type ? streams_in_
           : type == msg::Bases::type   ? bases_in_
                                        : other_in_;
}

void RoomServer::received(PeerId p, std::span<const uint8_t> bytes) {
    auto it = peers_.find(p);
    if (it == peers_.end()) return;
    std::string error;
    Message& m = inbound(bytes);
    if (!decode(bytes, m, &error, Bodies::keep)) return note(p, "sent a bad message: " + error);
    Peer& peer = *it->second;
    if (!peer.hello && !std::holds_alternative<msg::Hello>(m)) return note(p, "sent a message before hello");
    std::visit(Handler{*this, p, peer, bytes}, m);
}

} // namespace plat
