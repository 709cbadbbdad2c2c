// The key-value preferences store: the one thing that survives a scene load and a restart.
//
// Keys hold an int or a string. A getter of the other type sees the key as absent (0 or "").
// In memory until open() binds it to a file. Once bound, changes reach the disk at the end of the
// frame in which they were made, on save(), and when the world goes; each write replaces the file
// atomically (a temporary file in the same folder, flushed to disk, renamed over the old one, and the
// folder flushed), so a crash leaves the old store or the new one, never a mix. A symbolic link is
// written through: its target is replaced and the link stays.
// A file that cannot be read is moved aside (prefs.json.broken-1, -2, ...) with a log line and the
// store starts empty: nothing is silently overwritten.
#pragma once

#include "platform/core/service.h"

#include <map>
#include <string>
#include <string_view>
#include <variant>

namespace plat {

class Prefs final : public Service {
public:
    explicit Prefs(World& w) : Service(w) {}
    ~Prefs() override;

    [[nodiscard]] bool has_key(std::string_view key) const;
    [[nodiscard]] int get_int(std::string_view key) const;
    [[nodiscard]] std::string get_string(std::string_view key) const;
    void set_int(const std::string& key, int value);
    void set_string(const std::string& key, std::string value);
    void delete_key(std::string_view key);
    void delete_all();

    // Binds the store to a file and loads it (a missing file is an empty store). Keys set before
    // are replaced by the file's; unsaved changes of the file open before are written first. False when the
    // file had to be moved aside or the folder is unusable.
    bool open(const std::string& path);
    [[nodiscard]] const std::string& path() const { return path_; }
    // Writes now if anything changed since the last write. False when the write failed.
    bool save();
    [[nodiscard]] bool dirty() const { return dirty_; }

    // $XDG_DATA_HOME/holdout/prefs.json, else ~/.local/share/holdout/prefs.json; the folder is made.
    // Empty when there is no home folder to be found.
    [[nodiscard]] static std::string default_path();

private:
    void frame_end() override; // writes what changed this frame
    using Entry = std::variant<int, std::string>;
    void changed();
    void say(const std::string& line) const; // into this store's world's log
    bool write_file();

    std::map<std::string, Entry, std::less<>> values_;
    std::string path_;
    bool dirty_ = false;
    bool write_failed_ = false; // a failed write waits for the next change or save()
};

} // namespace plat
