// Fuzz target for the player record a character's copy reads from its owner: any text must be
// taken or dropped whole, and whatever is taken leaves the copy where a character can be.
//
// Build and run: `make fuzz` (or configure with CXX=clang++-14 -DHOLDOUT_FUZZ=ON and build
// fuzz_player_record), then build/fuzz/tests/fuzz_player_record -max_total_time=60
#include "combat/stats.h"
#include "flow/p_nets_sync.h"
#include "flow/p_score.h"
#include "platform/core/world.h"
#include "tests/support/fuzz_support.h"

#include <cmath>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    plat::World w;
    plat::World::Scope scope(w);
    p_nets_sync* sync = nullptr;
    plat::SceneObject* body = nullptr;
    {
        plat::World::Building b(w);
        body = &w.create("copy");
        body->tag = "otherplayer";
        body->add<stats>().health = 100;
        body->add<p_score>();
        sync = &body->add<p_nets_sync>();
        sync->sm = 10;
    }
    // The same text twice: the first snaps, the second eases.
    for (int i = 0; i < 2; ++i) {
        sync->data_str = fuzz::text(data, size);
        w.step(1.0f / 60);
        if (!fuzz::within(body->position(), 2 * p_nets_sync::max_coordinate) ||
            !std::isfinite(body->rotation().w))
            std::abort();
        if (!std::isfinite(body->get<stats>()->health)) std::abort();
    }
    return 0;
}
