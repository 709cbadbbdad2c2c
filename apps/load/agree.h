// Whether the peers of one room agree with each other, read from their game state (a test's and
// the load tool's view, not a player's): the host's record of the world items and what lies
// about, what each player carries, the kill and death counts, the wave and the zombies, and that
// no network object outlived its owner.
#pragma once

#include <string>
#include <vector>

namespace plat {
class World;
}

namespace load {

// Every disagreement as a line naming the peers and what differs; empty when they agree. The
// worlds are the room's peers, all in the same room; the host among them is the reference.
// `notes`, when given, gets what differs by the game's own rules (a wave counter only the host
// advances), which is no disagreement.
[[nodiscard]] std::vector<std::string> disagreements(const std::vector<plat::World*>& peers,
                                                     std::vector<std::string>* notes = nullptr);

} // namespace load
