// Fuzz target for the level loader: any text given as a scene or as a template must be built or
// refused whole, never crash, and what was built must live through a frame. A refused scene
// leaves nothing behind. Templates and included files are looked up in the game's data folder, so
// the game's own files make good seeds.
//
// Build and run: `make fuzz` (or configure with CXX=clang++-14 -DHOLDOUT_FUZZ=ON and build
// fuzz_level_file), then build/fuzz/tests/fuzz_level_file -max_total_time=60 data/scenes data/templates
//
// The fixture's every_kind_part has a field of every kind the loader knows, so that each of its
// readers is reachable from text.
#include "platform/core/world.h"
#include "platform/data/data.h"
#include "tests/support/record_fixture.h"

#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    plat::World world;
    plat::data::install(world, HOLDOUT_DATA_DIR);
    const float dt = 1.0f / 60;

    if (!plat::data::load_scene_text(world, text, "scenes/fuzz.json", HOLDOUT_DATA_DIR)) {
        world.step(dt);
        if (!world.roots().empty()) std::abort();
    }
    if (plat::SceneObject* t =
            plat::data::load_template_text(world, text, "templates/fuzz.json", HOLDOUT_DATA_DIR))
        world.instantiate(*t, plat::Vec3(1, 0, 2), plat::Quat());
    world.step(dt);
    return 0;
}
