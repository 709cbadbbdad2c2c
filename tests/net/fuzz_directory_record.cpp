// Fuzz target for what another server wrote into the shared directory: any text must read as a
// server record or be refused, never crash, and a record that passes the checks keeps within them.
//
// Build and run: `make fuzz`, or build fuzz_directory_record and run
// build/fuzz/tests/fuzz_directory_record -max_total_time=60
#include "platform/json/json.h"
#include "platform/net/directory.h"

#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    plat::DirectoryServer s;
    std::string error;
    if (!plat::json::read(std::string_view(reinterpret_cast<const char*>(data), size), s, &error)) {
        if (error.empty()) std::abort(); // a refusal always says why
        return 0;
    }
    if (!plat::check_server(s).empty()) return 0;
    if (s.rooms.size() > 10000 || s.players < 0) std::abort();
    for (const auto& r : s.rooms) {
        if (r.name.empty() || r.order <= 0) std::abort();
        (void)s.serves(r.partition);
        (void)plat::room_key(r.partition, r.name);
    }
    return 0;
}
