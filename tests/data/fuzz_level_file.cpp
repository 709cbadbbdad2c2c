// Fuzz target for the level loader: any text given as a scene or as a template must be built or
// refused whole, never crash, and what was built must live through a frame. A refused scene
// leaves nothing behind. Templates and included files are looked up in the game's data folder, so
// the game's own files make good seeds.
//
// Build and run: `make fuzz` (or configure with CXX=clang++-14 -DHOLDOUT_FUZZ=ON and build
// fuzz_level_file), then build/fuzz/tests/fuzz_level_file -max_total_time=60 data/scenes data/templates
#include "platform/core/world.h"
#include "platform/data/data.h"

#include <cstdlib>
#include <string_view>

namespace {
enum class fz_mode : int32_t { off, blink, steady };
} // namespace
PLAT_ENUM_NAMES(fz_mode, "off", "blink", "steady")

namespace {
struct fz_part {
    int ammo = 0;
    std::string calibre;
    void describe(plat::Fields& f) { f("ammo", ammo)("calibre", calibre); }
};

// A field of every kind the loader knows, so that each of its readers is reachable from text.
class fz_every : public plat::Component {
public:
    bool on = false;
    int level = 0;
    float range = 0;
    std::string label;
    plat::Vec2 uv;
    plat::Vec3 offset;
    plat::Quat turn;
    plat::Color tint;
    fz_mode mode = fz_mode::off;
    std::vector<int> steps;
    std::array<float, 3> weights{};
    fz_part part;
    std::shared_ptr<fz_part> spare;
    std::vector<std::shared_ptr<fz_part>> parts;
    plat::Ref<plat::SceneObject> target;
    plat::Ref<fz_every> other;
    std::vector<plat::Ref<plat::SceneObject>> targets;
    plat::Template spawn;
    plat::Picture icon;
    plat::Sound clip;

    void describe(plat::Fields& f) override {
        f("on", on)("level", level)("range", range)("label", label)("uv", uv)("offset", offset)("turn", turn);
        f("tint", tint)("mode", mode)("steps", steps)("weights", weights)("part", part)("spare", spare);
        f("parts", parts)("target", target)("other", other)("targets", targets)("spawn", spawn)("icon", icon);
        f("clip", clip);
    }
};
PLAT_COMPONENT(fz_every)
} // namespace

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
