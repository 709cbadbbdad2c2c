// Fuzz target for the compact bodies a receiver reads: a full state (with its shape) and a delta
// against it, both from a peer. Each must read or be refused with a reason, never crash; a full
// state that read writes out to the same bytes, and values that read write out and read again.
//
// Input: a length byte, that many bytes of full state, and the rest as a delta.
//
// Build and run: `make fuzz`, or build fuzz_net_compact as fuzz_net_message says.
#include "platform/net/compact.h"

#include <cstdlib>
#include <span>

using namespace plat;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    const size_t n = std::min<size_t>(data[0], size - 1);
    const std::span<const uint8_t> base_bytes(data + 1, n), delta(data + 1 + n, size - 1 - n);
    compact::Flat base;
    std::string error;
    if (!compact::get_full(base_bytes, true, base, &error)) {
        if (error.empty()) std::abort();
        return 0;
    }
    std::vector<uint8_t> again;
    compact::put_full(base, true, again);
    if (!std::equal(again.begin(), again.end(), base_bytes.begin(), base_bytes.end())) std::abort();
    Args values;
    if (compact::unflatten(base, values, &error)) {
        std::vector<uint8_t> written;
        compact::put_values(values, written);
        Args read;
        if (!compact::get_values(written, read, &error)) std::abort();
    }
    compact::Flat now;
    error.clear();
    if (!compact::get_delta(delta, base, now, &error)) {
        if (error.empty()) std::abort();
        return 0;
    }
    if (now.leaves.size() != base.leaves.size()) std::abort();
    (void)compact::unflatten(now, values, &error);
    return 0;
}
