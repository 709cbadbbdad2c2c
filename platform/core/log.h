// The developer log: plain lines without levels, kept per world so tests can read them.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace plat {

class Log {
public:
    void write(std::string_view line);
    [[nodiscard]] const std::vector<std::string>& lines() const { return lines_; }
    // True when some line contains `text`.
    [[nodiscard]] bool contains(std::string_view text) const;
    [[nodiscard]] int count(std::string_view text) const;
    void clear() { lines_.clear(); }
    // Lines also go to stderr (the game turns this on; tests leave it off).
    void set_echo(bool on) { echo_ = on; }
    // Keep at most this many lines so a long run cannot grow without bound.
    void set_limit(size_t n) { limit_ = n; }

private:
    std::vector<std::string> lines_;
    bool echo_ = false;
    size_t limit_ = 100000;
};

// Writes to the log of the current world (stderr when no world is current).
void log(std::string_view line);

} // namespace plat
