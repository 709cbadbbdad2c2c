/*
 * Keeps developer lines in a bounded list that searches scan from end to end; the free function
 * chooses between that list and stderr.
 */
#include "platform/core/log.h"

#include "platform/core/world.h"

#include <cstdio>

namespace plat {

void Log::write(std::string_view line) {
    if (echo_) std::fprintf(stderr, "%.*s\n", static_cast<int>(line.size()), line.data());
    // Dropping the oldest half in one erase, 50000 of the default 100000, keeps a full list from
    // being shifted on every write.
    if (lines_.size() >= limit_) lines_.erase(lines_.begin(), lines_.begin() + static_cast<long>(limit_ / 2));
    lines_.emplace_back(line);
}

bool Log::contains(std::string_view text) const {
    return count(text) > 0;
}

int Log::count(std::string_view text) const {
    int n = 0;
    for (const auto& l : lines_)
        if (l.find(text) != std::string::npos) ++n;
    return n;
}

void log(std::string_view line) {
    if (World* w = World::current()) {
        w->log().write(line);
    } else {
        std::fprintf(stderr, "%.*s\n", static_cast<int>(line.size()), line.data());
    }
}

} // namespace plat
