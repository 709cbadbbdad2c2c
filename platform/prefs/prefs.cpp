// The store's file is one JSON object, key -> int or string, written whole on every save.
#include "platform/prefs/prefs.h"

#include "platform/core/world.h"
#include "platform/json/detail/text.h"

#include <nlohmann/json.hpp>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <limits>
#include <pwd.h>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

namespace plat {

namespace fs = std::filesystem;
using Json = nlohmann::json;

namespace {
// Reads errno as it stands, so call it before anything else can change it.
std::string errno_text() {
    return std::strerror(errno);
}

// A bare file name has no parent path, and the current folder stands in for it.
std::string folder_of(const std::string& path) {
    const fs::path p(path);
    return p.has_parent_path() ? p.parent_path().string() : std::string(".");
}

// Moves a file that could not be read to path.broken-<n>, never replacing an earlier one.
bool move_aside(const std::string& path, std::string& moved_to) {
    // Tries .broken-1, .broken-2 and so on until a name is free. RENAME_NOREPLACE makes the check
    // and the move one step, so no file can appear under the name in between. On failure errno is
    // left for the caller to report.
    for (int n = 1; n < 1000; ++n) {
        moved_to = path + ".broken-" + std::to_string(n);
        if (renameat2(AT_FDCWD, path.c_str(), AT_FDCWD, moved_to.c_str(), RENAME_NOREPLACE) == 0) return true;
        if (errno == EEXIST) continue;
        if (errno != EINVAL && errno != ENOSYS) return false;
        // The file system cannot refuse to replace: look first.
        struct stat st;
        if (::stat(moved_to.c_str(), &st) == 0) continue;
        return std::rename(path.c_str(), moved_to.c_str()) == 0;
    }
    // All 999 names are taken; errno is set by hand because open() prints it.
    errno = EEXIST;
    return false;
}

// Where a write must land: through symbolic links to the file they name, so that a link stays a
// link. A loop of links ends where it was given up on.
std::string through_links(const std::string& path) {
    fs::path p(path);
    // The limit on hops is what ends a loop of links. A path that does not exist yet, or is no
    // link, ends the walk at once and is the result.
    for (int hops = 0; hops < 40; ++hops) {
        std::error_code ec;
        const fs::file_status st = fs::symlink_status(p, ec);
        if (ec || !fs::is_symlink(st)) break;
        const fs::path next = fs::read_symlink(p, ec);
        if (ec) break;
        p = next.is_absolute() ? next : p.parent_path() / next;
    }
    return p.string();
}

// Temporary files of writes that never reached their rename: the store itself is whole.
void remove_leftovers(const std::string& path, Log& log) {
    const fs::path p(path);
    const std::string prefix = p.filename().string() + ".tmp-";
    std::error_code ec;
    fs::directory_iterator it(p.has_parent_path() ? p.parent_path() : fs::path("."), ec);
    for (; !ec && it != fs::directory_iterator(); it.increment(ec)) {
        const std::string name = it->path().filename().string();
        // Matches exactly what write_file() creates: the store's name, ".tmp-" and the six
        // characters mkstemp fills in. Files with longer or shorter endings are left alone.
        if (name.size() == prefix.size() + 6 && name.compare(0, prefix.size(), prefix) == 0) {
            std::error_code rm;
            fs::remove(it->path(), rm);
            if (!rm)
                log.write("preferences: removed " + it->path().string() + ", left by an interrupted write");
        }
    }
}

// One write may take fewer bytes than asked, so the loop goes on from where it stopped. A call
// interrupted by a signal is tried again; any other error ends it with errno set.
bool write_all(int fd, const std::string& s) {
    size_t done = 0;
    while (done < s.size()) {
        const ssize_t n = ::write(fd, s.data() + done, s.size() - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        done += static_cast<size_t>(n);
    }
    return true;
}
} // namespace

void Prefs::say(const std::string& line) const {
    world().log().write(line);
}

Prefs::~Prefs() {
    // A last try, made even if an earlier write failed, since save() does not look at
    // write_failed_.
    if (dirty_ && !path_.empty()) save();
}

bool Prefs::has_key(std::string_view key) const {
    return values_.find(key) != values_.end();
}

int Prefs::get_int(std::string_view key) const {
    auto it = values_.find(key);
    if (it == values_.end()) return 0;
    // A string is not converted: a key holding "5" reads as 0 here, just like a missing key.
    const int* v = std::get_if<int>(&it->second);
    return v ? *v : 0;
}

std::string Prefs::get_string(std::string_view key) const {
    auto it = values_.find(key);
    if (it == values_.end()) return {};
    const std::string* v = std::get_if<std::string>(&it->second);
    return v ? *v : std::string();
}

void Prefs::set_int(const std::string& key, int value) {
    auto it = values_.find(key);
    // Setting the value already held leaves the store unmarked and causes no write. The comparison
    // includes the type, so the int 5 does replace the string "5".
    if (it != values_.end() && it->second == Entry(value)) return;
    values_[key] = value;
    changed();
}

void Prefs::set_string(const std::string& key, std::string value) {
    auto it = values_.find(key);
    if (it != values_.end()) {
        if (const std::string* s = std::get_if<std::string>(&it->second); s && *s == value) return;
        it->second = std::move(value);
    } else {
        values_.emplace(key, std::move(value));
    }
    changed();
}

void Prefs::delete_key(std::string_view key) {
    auto it = values_.find(key);
    if (it == values_.end()) return;
    values_.erase(it);
    changed();
}

void Prefs::delete_all() {
    if (values_.empty()) return;
    values_.clear();
    changed();
}

void Prefs::changed() {
    dirty_ = true;
    // After a failed write frame_end() stops trying, so that a full disk is not hit every frame;
    // the next change allows a new attempt.
    write_failed_ = false;
}

void Prefs::frame_end() {
    // All the changes of one frame go out in a single write.
    if (dirty_ && !write_failed_ && !path_.empty()) save();
}

bool Prefs::save() {
    if (path_.empty()) return true; // in memory: nothing to write
    if (!dirty_) return true;
    if (!write_file()) {
        // dirty_ stays set, so an explicit save() or the destructor can still write the changes.
        write_failed_ = true;
        return false;
    }
    dirty_ = false;
    write_failed_ = false;
    return true;
}

bool Prefs::open(const std::string& path) {
    // The open file's changes are written before another takes its place.
    if (dirty_ && !path_.empty() && !save())
        say("preferences: changes to " + path_ + " could not be written before opening " + path +
            "; they are lost");
    values_.clear();
    dirty_ = false;
    write_failed_ = false;
    // path_ stays empty until the file has been read whole, found missing or moved aside. As
    // save() and frame_end() write nothing without a path, an early return from here leaves the
    // store in memory and the file untouched. The result is true only for a file that was missing
    // or read whole; after false the store can still be used.
    path_.clear();
    if (path.empty()) {
        say("preferences: no file given; kept in memory only");
        return false;
    }
    // Temporary files are made next to the file the links lead to, so that is the folder to
    // search.
    remove_leftovers(through_links(path), world().log());

    std::error_code ec;
    if (!fs::exists(path, ec)) {
        if (ec) {
            say("preferences: cannot look at " + path + ": " + ec.message() + "; kept in memory only");
            return false;
        }
        // No file yet is a normal start: the store is empty and the first save creates it.
        path_ = path;
        return true;
    }

    std::string problem;
    std::string text;
    {
        std::ifstream in(path, std::ios::binary);
        std::ostringstream ss;
        if (in) ss << in.rdbuf();
        if (!in || in.bad())
            problem = "cannot be read";
        else
            text = ss.str();
    }

    Json root;
    if (problem.empty()) {
        // The depth is checked on the raw text, before the parser builds anything from it.
        if (!plat::json::depth_ok(text, 4)) {
            problem = "is nested too deeply";
        } else {
            try {
                root = Json::parse(text);
                if (!root.is_object()) problem = "is not a JSON object";
            } catch (const Json::exception& e) {
                problem = "is not valid JSON (" + plat::json::parse_message(e.what()) + ")";
            }
        }
    }

    // Keys whose value is neither an int nor a string are dropped; the file is kept aside whole.
    std::string dropped;
    if (problem.empty()) {
        for (auto it = root.begin(); it != root.end(); ++it) {
            const Json& v = it.value();
            if (v.is_string()) {
                values_[it.key()] = v.get<std::string>();
            } else if (v.is_number_integer() && !v.is_number_unsigned() &&
                       v.get<int64_t>() >= std::numeric_limits<int>::min() &&
                       v.get<int64_t>() <= std::numeric_limits<int>::max()) {
                values_[it.key()] = static_cast<int>(v.get<int64_t>());
            } else if (v.is_number_unsigned() && v.get<uint64_t>() <= std::numeric_limits<int>::max()) {
                values_[it.key()] = static_cast<int>(v.get<uint64_t>());
            } else {
                dropped += (dropped.empty() ? "" : ", ") + it.key();
            }
        }
    }

    if (problem.empty() && dropped.empty()) {
        path_ = path;
        return true;
    }

    std::string moved_to;
    if (!move_aside(path, moved_to)) {
        // Never write over a file we could not understand.
        say("preferences: " + path + " " + (problem.empty() ? "has bad entries" : problem) +
            " and cannot be moved aside (" + errno_text() + "); kept in memory only");
        // The good entries read so far go too, so the store starts empty in memory.
        values_.clear();
        return false;
    }
    path_ = path;
    if (problem.empty()) {
        say("preferences: dropped entries of " + path + " that are neither int nor string (" + dropped +
            "); the file as it was is kept as " + moved_to);
        // The old file has just been renamed away, so nothing exists at the path until the next
        // save.
        dirty_ = true; // write the good entries back
    } else {
        say("preferences: " + path + " " + problem + "; moved aside to " + moved_to + ", starting empty");
    }
    return false;
}

// Writes the whole store to a temporary file, flushes it and renames it over the target. The flush
// has to come before the rename: after a crash the path then names either the old file or the
// complete new one, never half of one.
bool Prefs::write_file() {
    Json root = Json::object();
    for (const auto& [k, v] : values_) {
        if (const int* i = std::get_if<int>(&v))
            root[k] = *i;
        else
            root[k] = std::get<std::string>(v);
    }
    // Bad UTF-8 in a value is replaced rather than refused: the rest of the store must still be written.
    const std::string text = root.dump(2, ' ', false, Json::error_handler_t::replace) + "\n";

    // Renaming onto a link would replace the link itself. The temporary file is put in the
    // target's own folder because a rename cannot cross file systems.
    const std::string target = through_links(path_);
    std::string tmp = target + ".tmp-XXXXXX";
    // mkstemp writes the real name into tmp, which the rename and the clean-up in fail both use.
    const int fd = ::mkstemp(tmp.data());
    if (fd < 0) {
        say("preferences: cannot write " + path_ + ": " + errno_text());
        return false;
    }
    auto fail = [&](const char* what) {
        say("preferences: cannot write " + path_ + " (" + what + ": " + errno_text() + ")");
        ::unlink(tmp.c_str());
        return false;
    };
    if (!write_all(fd, text)) {
        ::close(fd);
        return fail("write");
    }
    if (::fsync(fd) != 0) {
        ::close(fd);
        return fail("flush");
    }
    // Some file systems report a failed write only on close, so this too must succeed before the
    // old file is replaced.
    if (::close(fd) != 0) return fail("close");
    if (std::rename(tmp.c_str(), target.c_str()) != 0) return fail("rename");
    // The rename itself must reach the disk.
    const int dir = ::open(folder_of(target).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    // Trouble with the folder does not fail the save, since the new file is already in place under
    // its name.
    if (dir >= 0) {
        if (::fsync(dir) != 0)
            say("preferences: flushing the folder of " + path_ + " failed: " + errno_text());
        ::close(dir);
    }
    return true;
}

std::string Prefs::default_path() {
    std::string base;
    // Only absolute paths are accepted, here and for the home folder; a relative one would depend
    // on where the program was started. With HOME as /home/me and no XDG_DATA_HOME, the result is
    // /home/me/.local/share/holdout/prefs.json.
    if (const char* x = std::getenv("XDG_DATA_HOME"); x && x[0] == '/') {
        base = x;
    } else {
        std::string home;
        if (const char* h = std::getenv("HOME"); h && h[0] == '/')
            home = h;
        else if (const passwd* pw = ::getpwuid(::getuid()); pw && pw->pw_dir && pw->pw_dir[0] == '/')
            home = pw->pw_dir;
        if (home.empty()) {
            log("preferences: no home folder; kept in memory only");
            // An empty path makes open() keep the store in memory.
            return {};
        }
        base = home + "/.local/share";
    }
    const std::string folder = base + "/holdout";
    std::error_code ec;
    fs::create_directories(folder, ec);
    // A folder that already exists is not an error, so later starts pass through here as well.
    if (ec) {
        log("preferences: cannot make " + folder + ": " + ec.message() + "; kept in memory only");
        return {};
    }
    return folder + "/prefs.json";
}

} // namespace plat
