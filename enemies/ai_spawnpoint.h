// A zombie spawn point of the level, on a trigger volume. On the host the players' awareness
// volumes wake it (a roll against `chance` makes its zombie) and release it when the last of them
// has left; on every peer it travels with its zombie, so its volume follows the zombie.
#pragma once

#include "platform/core/component.h"

#include <string>
#include <vector>

class ai_spawnpoint : public plat::Component {
public:
    std::string name;                    // not used
    plat::Ref<plat::SceneObject> target; // the zombie of this point
    bool canmake = false;                // configured
    int needed = 0;                      // awareness volumes inside the point
    int id = 0;                          // index in the manager's spawn_points
    plat::Ref<plat::SceneObject> fake;   // configured: shown until the point first wakes
    std::vector<int> players;            // not used
    int chance = 0;                      // configured: tenths; a roll of 0..9 below it wakes

    void describe(plat::Fields& f) override;
    void on_update() override;

    // Host: an awareness volume came in (`player_id` is not used) / went out.
    void Activate(int player_id);
    void Deactivate();
    void STRICT_deactivate();

    [[nodiscard]] int last_roll() const { return c; }

private:
    int c = 0;
};
