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
// Trigger volumes, each kind on a layer of its own, so that the level's layer matrix can keep apart
// those that never react to each other (a zombie's observation volume and the other zombies'). No
// query asks for triggers, so they stay out of every ray's way as layer 2 kept them.
inline constexpr int awareness = 20;    // a player's awareness volume
inline constexpr int observation = 21;  // a zombie's observation volume
inline constexpr int reach = 22;        // a player's item volume and enemy detector
inline constexpr int blows = 23;        // the hit volumes of melee weapons
inline constexpr int spawn_points = 24; // zombie and item spawn points

} // namespace layers
