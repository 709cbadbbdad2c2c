// Fuzz target for the host's zombie snapshot ("new_pos") as another peer reads it: any text is
// taken or dropped whole, and what is taken leaves at most one copy per spawn point, each where
// a zombie can stand.
//
// Build and run: `make fuzz` (or configure with CXX=clang++-14 -DHOLDOUT_FUZZ=ON and build
// fuzz_snapshot), then build/fuzz/tests/fuzz_snapshot -max_total_time=60
#include "enemies/active_ai_mng.h"
#include "enemies/ai_spawnpoint.h"
#include "enemies/navmesh_targetonly.h"
#include "hud/anEntity.h"
#include "platform/core/world.h"
#include "tests/support/fuzz_support.h"

#include <cmath>
#include <cstdlib>
#include <set>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    plat::World w;
    plat::World::Scope scope(w);
    active_ai_mng* mng = nullptr;
    {
        plat::World::Building b(w);
        plat::SceneObject& tpl = w.create_template_object("zombie");
        tpl.add<navmesh_targetonly>().Health = 60;
        tpl.add<anEntity>();
        w.add_template("zombie", tpl);
        plat::SceneObject& gm = w.create("game_manager");
        mng = &gm.add<active_ai_mng>();
        mng->enemy.path = "zombie";
        mng->enemy.obj = &tpl;
        for (int i = 0; i < 3; ++i) mng->spawn_points.emplace_back(&w.create("point").add<ai_spawnpoint>());
    }
    const std::string text = fuzz::text(data, size);
    for (int i = 0; i < 2; ++i) {
        mng->new_pos(text);
        w.step(1.0f / 60);
        const auto copies = w.find_all<navmesh_targetonly>();
        if (copies.size() > 6) std::abort(); // three points, two snapshots at most
        std::set<int> ids(mng->total_active_zombies.begin(), mng->total_active_zombies.end());
        if (ids.size() != mng->total_active_zombies.size() || ids.size() > 3) std::abort();
        for (const navmesh_targetonly* z : copies)
            if (!fuzz::within(z->object().position(), 2 * active_ai_mng::max_coordinate) ||
                !std::isfinite(z->Health))
                std::abort();
    }
    return 0;
}
