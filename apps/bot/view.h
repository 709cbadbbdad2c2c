// What a player sees on one frame: the buttons and texts on the screen, the own character the
// camera follows, and the zombies in the camera's view that no wall hides. The bot decides from
// this alone, never from the game's inner state.
#pragma once

#include "platform/core/math.h"

#include <string>
#include <vector>

namespace plat {
class World;
}

namespace bot {

struct SeenButton {
    std::string label;
    plat::Vec2 at;                // screen point of its centre (pixels, origin bottom left)
    std::string panel;            // the screen element it belongs to: the name of its topmost object
    std::vector<std::string> row; // the texts shown beside it (a room's name beside its "Join")
};

struct SeenZombie {
    plat::Vec3 position; // its chest
    float distance = 0;  // from the own character
};

struct View {
    std::vector<SeenButton> buttons;
    std::vector<std::string> texts;    // every shown text, labels of buttons included
    std::vector<std::string> pictures; // the sprites of every shown image
    bool has_self = false;             // the own character is on screen
    plat::Vec3 self;                   // its feet
    bool has_camera = false;
    plat::Vec3 eye;                  // the camera's position
    plat::Vec3 look;                 // and its forward direction
    std::vector<SeenZombie> zombies; // nearest first
    std::vector<SeenZombie> players; // other players' characters on their feet, nearest first
    std::vector<plat::Vec3> pickups; // items lying in view, nearest first
    bool holds_firearm = false;      // the ammunition panel shows
    int flashes = 0;                 // muzzle flashes at the own weapon

    [[nodiscard]] const SeenButton* button(std::string_view label) const;
    [[nodiscard]] bool shows(std::string_view text) const;
    // The first shown button with this label that has `beside` among the texts of its row.
    [[nodiscard]] const SeenButton* button_beside(std::string_view label, std::string_view beside) const;
    // A shown text that ends so ("3 more Players live"), or null.
    [[nodiscard]] const std::string* text_ending(std::string_view end) const;
};

// Looks at the world as its screen shows it now.
[[nodiscard]] View look(plat::World& w);

} // namespace bot
