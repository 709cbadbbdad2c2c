// Fuzz target for the preferences store opening a file it did not write: any bytes must be read
// or moved aside, never crash. Whatever the store then writes, it reads back whole.
//
// Build and run: `make fuzz` (or configure with CXX=clang++-14 -DHOLDOUT_FUZZ=ON and build
// fuzz_prefs_file), then build/fuzz/tests/fuzz_prefs_file -max_total_time=60
#include "platform/core/world.h"
#include "platform/prefs/prefs.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace fs = std::filesystem;

namespace {
// One folder for the whole run, emptied before each input (moved-aside files pile up otherwise).
// In memory where there is a memory file system: every save flushes to disk, which is slow.
struct Folder {
    fs::path path;
    Folder() {
        std::error_code ec;
        const fs::path base =
            fs::is_directory("/dev/shm", ec) ? fs::path("/dev/shm") : fs::temp_directory_path();
        std::string tmpl = (base / "holdout-fuzz-prefs-XXXXXX").string();
        if (!mkdtemp(tmpl.data())) std::abort();
        path = tmpl;
    }
    ~Folder() {
        std::error_code ec;
        fs::remove_all(path, ec);
    }
    Folder(const Folder&) = delete;
    Folder& operator=(const Folder&) = delete;
};

const fs::path& folder() {
    static const Folder f;
    return f.path;
}

std::string slurp(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::ostringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

void probe(const plat::Prefs& p) {
    for (const char* key : {"p_name", "p_kills", "stash", "", "a"}) {
        (void)p.has_key(key);
        (void)p.get_int(key);
        (void)p.get_string(key);
    }
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(folder(), ec)) fs::remove_all(e.path(), ec);
    const std::string path = (folder() / "prefs.json").string();
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(data), std::streamsize(size));

    std::string written;
    {
        plat::World world;
        plat::World::Scope scope(world);
        plat::Prefs& p = world.service<plat::Prefs>();
        p.open(path);
        probe(p);
        p.set_string("fz_name", "Ann");
        p.set_int("fz_kills", -7);
        if (!p.save()) std::abort();
        written = slurp(path);
    }
    // What the store wrote opens cleanly and writes out to the same text.
    plat::World world;
    plat::World::Scope scope(world);
    plat::Prefs& p = world.service<plat::Prefs>();
    if (!p.open(path)) std::abort();
    if (p.get_string("fz_name") != "Ann" || p.get_int("fz_kills") != -7) std::abort();
    probe(p);
    p.set_int("fz_mark", 1);
    p.delete_key("fz_mark");
    if (!p.save() || slurp(path) != written) std::abort();
    return 0;
}
