// A record with a member of every kind the field visitor knows, for the record reader and writer,
// the level loader, their fuzzers and benchmarks. `filled()` sets every plain member; references
// stay empty (only the level loader can set them, from a file).
#pragma once

#include "platform/core/component.h"
#include "platform/core/fields.h"
#include "platform/core/registry.h"

#include <array>
#include <memory>
#include <string>
#include <vector>

namespace fixture {

enum class mode : int32_t { off, blink, steady };

struct magazine {
    int ammo = 0;
    float damage = 0;
    std::string calibre;
    void describe(plat::Fields& f) { f("ammo", ammo)("damage", damage)("calibre", calibre); }
};

// The target of component references.
class health : public plat::Component {
public:
    float hp = 100;
    void describe(plat::Fields& f) override { f("hp", hp); }
};

struct every_kind {
    bool on = false;
    int level = 0;
    float range = 0;
    std::string label;
    plat::Vec2 uv;
    plat::Vec3 offset;
    plat::Quat turn;
    plat::Color tint;
    mode lamp = mode::off;
    std::vector<int> steps;
    std::array<float, 3> weights{};
    std::array<bool, 2> flags{};
    std::vector<std::vector<plat::Vec2>> paths;
    magazine mag;
    std::vector<magazine> belt;
    std::shared_ptr<magazine> spare;
    std::shared_ptr<magazine> empty;
    std::vector<std::shared_ptr<magazine>> parts;
    plat::Ref<plat::SceneObject> target;
    plat::Ref<health> victim;
    std::vector<plat::Ref<plat::SceneObject>> targets;
    plat::Template spawn;
    plat::Picture icon;
    plat::Sound clip;

    void describe(plat::Fields& f);
};

// Every plain member set, with strings that need escaping and floats that need their shortest form.
every_kind filled();
// json::write(filled()).
extern const char* const filled_text;

// The record as a component's configured fields, for the level loader. It notes what its fields
// held when it was woken, to show that a file is woken only once every field is set.
class every_kind_part : public plat::Component {
public:
    every_kind r;
    int level_at_create = -1;
    bool target_at_create = false;

    void describe(plat::Fields& f) override { r.describe(f); }
    void on_create() override {
        level_at_create = r.level;
        target_at_create = static_cast<bool>(r.target);
    }
};

// Registered where the header is included: a test program links only what it uses of the
// fixtures' library, so registration in there could be left out.
inline const plat::ComponentType& health_type = plat::Registry::add<health>("health");
inline const plat::ComponentType& every_kind_part_type =
    plat::Registry::add<every_kind_part>("every_kind_part");

} // namespace fixture

PLAT_ENUM_NAMES(fixture::mode, "off", "blink", "steady")
