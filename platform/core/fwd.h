// The core's names, declared only: for headers that pass them around without using them.
#pragma once

namespace plat {

class World;
class SceneObject;
class Component;
struct ComponentType;
template <class T> class Ops;
template <class T> class Ref;
template <class T> class PerWorld;
template <class T> class Instance;
class Fields;
class FieldVisitor;
struct Template;
struct Picture;
struct Sound;
class Log;
class Random;
struct Clock;
class Service;
struct Vec2;
struct Vec3;
struct Quat;
struct Color;
class Routine;

// The listeners of platform/core/listeners.h.
class TriggerListener;
class CollisionListener;
class IkListener;
class RootMotionListener;
class OverlayListener;
class NetListener;
class NetStreamed;

// Handles to a world's routines and timers (World::start_routine, World::after).
using RoutineId = long;
using TimerId = long;

} // namespace plat
