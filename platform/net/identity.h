// What game code needs to call and declare remote operations: the network identity, call
// targets and the senders an operation takes.
//
//     static void operations(plat::Ops<stats>& o) { o.remote("getdmg", &stats::getdmg, plat::From::anyone); }
//     get<plat::NetIdentity>()->rpc("getdmg", plat::RpcTarget::all, {d, id});
//
// Inside a remote operation, world().service<plat::Net>().sender() (platform/net/net.h) is the
// actor the room saw as its sender.
#pragma once

#include "platform/core/component.h"
#include "platform/core/registry.h"
#include "platform/core/value.h"
#include "platform/net/types.h"

#include <cstdint>
#include <initializer_list>
#include <string_view>

namespace plat {

// A scene object's network identity. Level objects carry a configured `id` (1..99999) and belong
// to the host peer, passing with it; network-created objects get a fresh id and belong to their
// creator, or, for a room object whose creator left, to the host it passed to. Calls through it reach every
// component of its object that has an operation of that name declared remote, when the sender is who the
// declaration names.
class NetIdentity : public Component {
public:
    int id = 0; // configured for level objects; given by the network for created ones

    NetIdentity() = default;
    // A plain copy is not networked: it keeps the configured id only.
    NetIdentity(const NetIdentity& o) : Component(o), id(o.id) {}

    void describe(Fields& f) override { f("id", id); }
    void on_create() override;
    void on_destroy() override;

    // The owner's actor number: the host's for level objects; 0 outside a room.
    [[nodiscard]] int owner() const;
    [[nodiscard]] bool is_mine() const;
    [[nodiscard]] bool is_scene() const { return creator_ == 0; }
    // Network-created for the room: it outlives its creator.
    [[nodiscard]] bool is_room_object() const { return scope_ == NetScope::room; }

    // A remote call by name; false when it was dropped (not in a room, no id, a string or the
    // whole message over the wire's limits), with a log line.
    bool rpc(std::string_view name, RpcTarget target, const Args& args, bool buffered = false);
    // The same from a brace list, {d, id}, which allocates nothing for the list.
    bool rpc(std::string_view name, RpcTarget target, std::initializer_list<Value> args = {},
             bool buffered = false);

private:
    friend class Net;
    friend struct NetHandler;
    int creator_ = 0; // actor that network-created it; 0 for level objects
    int owner_ = 0;   // actor in control of a network-created one
    NetScope scope_ = NetScope::player;
    uint32_t seq_out_ = 0; // last stream written
    uint32_t seq_in_ = 0;  // last stream read ...
    int seq_in_from_ = 0;  // ... and who wrote it
};

} // namespace plat
