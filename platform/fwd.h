// Every platform module's public names, declared only: for game headers that hold pointers or
// handles to them without using them. A .cpp includes the module's own header.
#pragma once

#include "platform/core/fwd.h"

namespace plat {

// physics
class Physics;
class Collider;
class BoxCollider;
class SphereCollider;
class CapsuleCollider;
class MeshCollider;
class Rigidbody;
class CharacterController;
class CharacterMove;
struct RayHit;
struct Collision;

// nav
class Nav;
class NavAgent;

// anim
class Animator;

// audio
class Audio;
class AudioSource;

// input
class Input;

// prefs
class Prefs;

// ui
class Screen;
class Canvas;
class Rect;
class Text;
class Image;
class Button;
class GridLayout;
class Overlay;

// render
class Camera;
class Renderer;
class Visual;

// net
class Net;
class NetIdentity;
class NetStream;

} // namespace plat
