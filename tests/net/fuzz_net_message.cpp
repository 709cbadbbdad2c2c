// Fuzz target for the wire message reader: bytes from a peer must make a message or be refused,
// never crash. A message that was read writes out to bytes that read back to the same message.
//
// Build and run: `make fuzz` (or configure with CXX=clang++-14 -DHOLDOUT_FUZZ=ON and build
// fuzz_net_message), then build/fuzz/tests/fuzz_net_message -max_total_time=60
#include "platform/net/message.h"

#include <cstdlib>
#include <span>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string error;
    const std::optional<plat::Message> m = plat::decode(std::span<const uint8_t>(data, size), &error);
    if (!m) {
        if (error.empty()) std::abort(); // a refusal always says why
        return 0;
    }
    (void)plat::message_name(*m);
    // Only the order of room properties may differ from what came in, never the length.
    const std::vector<uint8_t> once = plat::encode(*m);
    if (once.size() != size) std::abort();
    const std::optional<plat::Message> again = plat::decode(once, &error);
    if (!again || again->index() != m->index()) std::abort();
    if (plat::encode(*again) != once) std::abort();
    return 0;
}
