// A scripted player. It plays the way a person does: it looks at the screen (view.h), taps the
// buttons it reads there, and moves, turns the camera, fires and reloads through the touch input
// layer. It never reads or changes the game's own state.
//
// Its habits: start a single-player game from the menu; turn toward the nearest zombie it can
// see and fire once the aim rests on it; back away and strafe when zombies come close; look
// around and wander when none is in sight; reload when the magazine runs low or nothing is in
// sight; buy rounds in the shop when the gun runs dry and nothing lies about; after a death,
// leave the game and start a new one.
//
// In multiplayer it goes through the menu's Multiplayer panel ("Connect", then a room list entry's
// "Join", or "Create a room"), fights zombies and, while a match runs, the other players too,
// waits out its deaths for the next spawn or match, and leaves only when told to.
#pragma once

#include "apps/bot/view.h"
#include "platform/core/random.h"

#include <cstdint>
#include <functional>
#include <string>

namespace plat {
class Input;
class World;
} // namespace plat

namespace bot {

// Where the bot plays.
struct Plan {
    enum class Mode {
        single, // "Play" a single-player game
        lobby,  // connect and wait in the lobby
        create, // "Create a room" in the lobby
        join,   // "Join" the room listed as `room`, waiting for it to show
        leave,  // leave the game it is in and stay on the menu
        rest,   // hands off: it stands where it is and touches nothing
    };
    Mode mode = Mode::single;
    std::string room;
    [[nodiscard]] bool multiplayer() const { return mode != Mode::single; }
};

// What the bot did, counted as a player would count it.
struct Tally {
    long frames = 0;  // frames it watched
    long shots = 0;   // presses of fire that the magazine counter answered (or presses, without one)
    long presses = 0; // presses of fire
    long hits = 0;    // hit markers it saw
    int deaths = 0;   // times its character died
    int games = 0;    // games it started: single-player ones, and rooms it made or joined
    int reloads = 0;
    int taken = 0;   // rows of the loot dialog it tapped
    int matches = 0; // matches it saw begin while in play
};

class Bot {
public:
    // Installs itself as the world's input source; seed: its own habits' randomness, so the
    // game's random numbers are the same with or without it.
    Bot(plat::World& w, uint64_t seed, Plan plan = {});
    ~Bot();
    Bot(const Bot&) = delete;
    Bot& operator=(const Bot&) = delete;

    [[nodiscard]] const Tally& tally() const { return tally_; }
    [[nodiscard]] const Plan& plan() const { return plan_; }
    void set_plan(Plan p);

private:
    void play(plat::Input& in);
    void on_screens(const View& v, plat::Input& in);
    void on_menu(const View& v, const std::function<void(const SeenButton&)>& tap);
    void fight(const View& v, plat::Input& in);
    void turn_toward(const View& v, plat::Vec3 point, plat::Input& in, float& yaw_err, float& pitch_err);
    // Turns the camera toward a heading (degrees); returns the yaw still to go.
    float steer(const View& v, float yaw, float pitch, plat::Input& in);
    void take_loot(const View& v);
    void shop(const View& v, const SeenButton& buy);
    void count_hits_and_shots(const View& v);

    plat::World& world_;
    plat::Random random_;
    Plan plan_;
    bool in_match_ = false; // the status line counts the players still live
    Tally tally_;
    float dt_ = 1.0f / 60;

    // Screens.
    long wait_frames_ = 0;  // frames on the current menu-like screen
    bool was_dead_ = false; // the death screen was up last frame
    long tap_cooldown_ = 0;

    // The camera's answer to the look axes, learnt as it plays: degrees per unit.
    float yaw_gain_ = 2, pitch_gain_ = 2;
    float last_dx_ = 0, last_dy_ = 0;
    float last_yaw_ = 0, last_pitch_ = 0;
    bool have_last_ = false;

    // Fighting.
    bool fire_held_ = false;
    long unseen_frames_ = 0; // frames without a zombie in sight
    long strafe_frames_ = 0; // until the strafe side flips
    float strafe_side_ = 1;
    long wander_frames_ = 0; // until the wandering turn changes
    float wander_turn_ = 0.5f;
    long reload_cooldown_ = 0;
    int last_mag_ = -1;   // the ammunition readout last seen, -1 when none shows ...
    int last_stock_ = -1; // ... and the stock beside it
    int shopping_ = 0;    // boxes bought on this visit
    long shop_cooldown_ = 0;
    int markers_shown_ = 0;
    int flashes_shown_ = 0;
};

} // namespace bot
