// Fuzz target for the record reader: any bytes must be read or rejected, never crash, and whatever
// is read must write out to text that reads back to the same text.
//
// Build and run: `make fuzz` (or configure with CXX=clang++-14 -DHOLDOUT_FUZZ=ON and build
// fuzz_json_reader), then build/fuzz/tests/fuzz_json_reader -max_total_time=60
#include "platform/json/json.h"
#include "tests/support/record_fixture.h"

#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    fixture::every_kind r;
    std::string error;
    if (!plat::json::read(text, r, &error)) return 0;
    const std::string once = plat::json::write(r);
    fixture::every_kind again;
    if (!plat::json::read(once, again, &error)) std::abort();
    if (plat::json::write(again) != once) std::abort();
    return 0;
}
