// The physics layers the game puts its objects on, by name. The level data and the templates place
// objects on these numbers; the code that asks what a collider is, the tests and the palette read
// them here.
#pragma once

#include "platform/physics/physics.h"

namespace layers {

inline constexpr int level = 0;                                   // the floor and the level's ground
inline constexpr int ignore_queries = plat::ignore_queries_layer; // volumes that queries skip
inline constexpr int world_items = 8;                             // pickups lying in the world
inline constexpr int walls = 9;        // the level's walls and crates: cover from sight, pull the camera in
inline constexpr int characters = 11;  // a player's controller and bones
inline constexpr int bodies = 12;      // wave zombies and a player's hit box: bodies with a health component
inline constexpr int level_money = 17; // coins lying in the level
inline constexpr int enemy_hitboxes = 19; // hit volumes of spawn-point zombies

} // namespace layers
