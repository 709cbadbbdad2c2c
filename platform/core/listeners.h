// What the platform's modules tell components. A component derives from plat::Component plus
// the listeners it needs and overrides their calls:
//
//     class door : public plat::Component, public plat::TriggerListener { ... };
//
// Which listeners a component type has is recorded once, when the type is registered; modules
// look it up there and never search with casts.
#pragma once

#include <cstdint>
#include <string>

namespace plat {

class Collider;
struct Collision;
class NetStream;

// Physics: another collider entered or left this object's trigger volume.
class TriggerListener {
public:
    virtual ~TriggerListener() = default;
    virtual void on_trigger_enter(Collider& /*other*/) {}
    virtual void on_trigger_exit(Collider& /*other*/) {}
};

// Physics: this object's body touched another.
class CollisionListener {
public:
    virtual ~CollisionListener() = default;
    virtual void on_collision(const Collision& c) = 0;
};

// Animation: the inverse-kinematics pass, once per animated layer that asks for it.
class IkListener {
public:
    virtual ~IkListener() = default;
    virtual void on_ik(int layer) = 0;
};

// Animation: this frame's root motion is handed to the object instead of being applied.
class RootMotionListener {
public:
    virtual ~RootMotionListener() = default;
    virtual void on_root_motion() = 0;
};

// The immediate overlay: draw into screen rectangles, once a frame after the late updates.
class OverlayListener {
public:
    virtual ~OverlayListener() = default;
    virtual void on_overlay() = 0;
};

// The network service's reactions. Override what you need.
class NetListener {
public:
    virtual ~NetListener() = default;
    virtual void on_connected_to_master() {}
    virtual void on_joined_lobby() {}
    virtual void on_joined_room() {}
    virtual void on_join_failed(const std::string& /*reason*/) {}
    virtual void on_left_room() {}
    virtual void on_connection_lost() {}
    virtual void on_host_changed(int /*new_host_actor*/) {}
    virtual void on_player_joined(int /*actor*/) {}
    virtual void on_player_left(int /*actor*/) {}
    // The connection was lost during a room: the service is trying to come back to the same seat
    // (and the room goes on without this peer meanwhile) ...
    virtual void on_reconnecting() {}
    // ... and it is back, with what it missed on its way. If it cannot come back, the room is
    // left and the connection lost as usual.
    virtual void on_reconnected() {}
};

// A component whose state travels in its object's stream. Every such component on an identity's
// object is written and read in component order.
class NetStreamed {
public:
    virtual ~NetStreamed() = default;
    virtual void on_stream(NetStream& s) = 0;
};

// The listeners by number, as component types record them.
enum class Listens : uint8_t { trigger, collision, ik, root_motion, overlay, net, streamed };
inline constexpr int kListenerKinds = 7;

template <class L> struct ListenerKind;
template <> struct ListenerKind<TriggerListener> { static constexpr Listens kind = Listens::trigger; };
template <> struct ListenerKind<CollisionListener> { static constexpr Listens kind = Listens::collision; };
template <> struct ListenerKind<IkListener> { static constexpr Listens kind = Listens::ik; };
template <> struct ListenerKind<RootMotionListener> { static constexpr Listens kind = Listens::root_motion; };
template <> struct ListenerKind<OverlayListener> { static constexpr Listens kind = Listens::overlay; };
template <> struct ListenerKind<NetListener> { static constexpr Listens kind = Listens::net; };
template <> struct ListenerKind<NetStreamed> { static constexpr Listens kind = Listens::streamed; };

} // namespace plat
