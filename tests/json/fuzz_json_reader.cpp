// Fuzz target for the record reader: any bytes must be read or rejected, never crash, and whatever
// is read must write out to text that reads back to the same text.
//
// Build and run (clang 14, from the repository root):
//   clang++-14 -std=c++20 -g -O1 -fsanitize=fuzzer,address,undefined -I. tests/json/fuzz_json_reader.cpp \
//     platform/json/json.cpp platform/core/*.cpp -o /tmp/fuzz_json && /tmp/fuzz_json -max_total_time=60
#include "platform/json/json.h"

#include <cstdlib>
#include <string_view>

namespace {
enum class fz_kind : int32_t { a, b, c };
} // namespace
PLAT_ENUM_NAMES(fz_kind, "a", "b", "c")

namespace {
struct fz_inner {
    int id = 0;
    float health = 0;
    plat::Vec3 pos;
    std::vector<int> spawned; // std::vector<bool> is not describable yet
    void describe(plat::Fields& f) { f("id", id)("health", health)("pos", pos)("spawned", spawned); }
};

struct fz_record {
    std::string name;
    bool run = false;
    fz_kind kind = fz_kind::a;
    plat::Quat rot;
    plat::Color tint;
    plat::Vec2 v2;
    std::vector<fz_inner> all;
    std::array<int, 3> three{};
    std::shared_ptr<fz_inner> shared;
    std::vector<std::vector<float>> grid;
    plat::Sound clip;
    void describe(plat::Fields& f) {
        f("name", name)("run", run)("kind", kind)("rot", rot)("tint", tint)("v2", v2)("all", all)("three",
                                                                                                  three);
        f("shared", shared)("grid", grid)("clip", clip);
    }
};
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    fz_record r;
    std::string error;
    if (!plat::json::read(text, r, &error)) return 0;
    const std::string once = plat::json::write(r);
    fz_record again;
    if (!plat::json::read(once, again, &error)) std::abort();
    if (plat::json::write(again) != once) std::abort();
    return 0;
}
