// The built-in level as the game loads it, for the tests that play it: the game's data installed in
// a world, scene 0 loaded, and what those tests do next: frames, a press on a screen button, a
// single-player game started by the level's game manager. One world is one peer.
#pragma once

#include "platform/core/world.h"
#include "tests/support/peers.h"

#include <string>

namespace plat {
class NetHub;
}

namespace fixture {

struct LevelOptions {
    bool waves = true;           // false: the level's wave spawner is switched off
    plat::NetHub* hub = nullptr; // the world is put on this hub
    bool connect = false;        // and connects to its region "eu", game version "1.0"
};

// The game's templates, catalogue and scenes, no scene loaded yet.
void install_game_data(plat::World& w);
// The game's data and the built-in level; false (and a test failure naming the world) when it
// does not load.
[[nodiscard]] bool load_built_in_level(plat::World& w, const LevelOptions& o = {});

void frames(plat::World& w, int n, float dt = frame);

// A peer playing the built-in level (its hub is the peer's, whatever `o` says); `loaded` is false,
// and the test failed, when the level did not load.
struct LevelPeer : Peer {
    explicit LevelPeer(const PeerOptions& p = {"player", 7}, const LevelOptions& o = {});
    bool loaded = false;
};

// One player alone on the built-in level, `frames` frames on, its world the current one while
// this lives. For a test of one world only: scopes of other worlds would nest the wrong way.
struct LevelPlayer : LevelPeer {
    explicit LevelPlayer(int frames, const PeerOptions& p = {"player", 7});
    plat::World::Scope scope{*w};
};

// How many components took the press (0 when the button is hidden); a missing object or button
// fails the test.
int press(plat::World& w, plat::SceneObject* o, const std::string& what);
int press(plat::World& w, const std::string& path);

// The game manager starts a single-player game; after `n` frames, the local character (null when
// there is none, which fails the test).
plat::SceneObject* start_single_player(plat::World& w, int n, float dt = frame);

} // namespace fixture
