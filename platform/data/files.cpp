// Files for the loader: reading and parsing one, the check that a path stays inside the data folder,
// and following {"$file": ...} includes.
#include "platform/data/detail/data_impl.h"

#include "platform/json/detail/text.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>

namespace plat::data {

// Takes the path apart at each '/' and refuses it if one part is empty, "." or "..". A name that
// merely contains dots, such as "a..b", passes.
bool safe_relative_path(std::string_view path) {
    if (path.empty() || path.front() == '/') return false;
    size_t start = 0;
    // The <= lets a trailing slash be seen: for "a/", start becomes 2, equal to the size, and the
    // last part is empty, so the path is refused. With < the loop would end and accept it.
    while (start <= path.size()) {
        const size_t end = std::min(path.find('/', start), path.size());
        const std::string_view part = path.substr(start, end - start);
        if (part.empty() || part == "." || part == "..") return false;
        start = end + 1;
    }
    return path.find('\\') == std::string_view::npos && path.find('\0') == std::string_view::npos;
}

namespace detail {

// Binary mode keeps the bytes as they are on disk. An empty file counts as read and gives empty
// text; parse() then rejects it.
bool read_file(const std::string& path, std::string& text, std::string& what) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        what = std::string("cannot open it (") + std::strerror(errno) + ")";
        return false;
    }
    std::ostringstream ss;
    ss << in.rdbuf();
    if (in.bad()) {
        what = "cannot read it";
        return false;
    }
    text = ss.str();
    return true;
}

// Depth is measured on the raw text, so a file nested too deep is refused before a tree is built.
// Parser exceptions stop here and become a message.
bool parse(std::string_view text, Json& out, std::string& what) {
    if (!json::depth_ok(text, max_nesting)) {
        what = "nested deeper than " + std::to_string(max_nesting) + " levels";
        return false;
    }
    try {
        out = Json::parse(text.begin(), text.end());
    } catch (const Json::exception& e) {
        what = "bad JSON at " + json::parse_message(e.what());
        return false;
    }
    return true;
}

// Follows "$file" until it reaches a value without one. v must not be null. The result points into
// v's own tree, files_ or merged_, so it is valid no longer than the Build and the root. On
// failure file still names the file that holds the failing include.
const Json* Build::resolve(const Json* v, const std::string*& file, int& includes, std::string& what) {
    while (v->is_object()) {
        auto spec_it = v->find("$file");
        if (spec_it == v->end()) return v;
        // The sixteenth include in a chain passes and the seventeenth fails, which also ends files
        // that include each other in a circle.
        if (++includes > max_includes) {
            what = "files include each other more than " + std::to_string(max_includes) + " deep";
            return nullptr;
        }
        if (!spec_it->is_string()) {
            what = "$file: expected a file name, got " + kind(*spec_it);
            return nullptr;
        }
        std::string name = spec_it->get<std::string>();
        std::string member;
        // "guns.json#rifle" reads guns.json and takes its top-level member "rifle". The cache is
        // keyed by the name without the '#' part, so several members share one parse.
        if (const size_t hash = name.find('#'); hash != std::string::npos) {
            member = name.substr(hash + 1);
            name.resize(hash);
        }
        if (!safe_relative_path(name)) {
            what = "$file \"" + name + "\": not a relative path inside the data folder";
            return nullptr;
        }
        auto it = files_.find(name);
        if (it == files_.end()) {
            std::string text;
            auto parsed = std::make_unique<Json>();
            if (!read_file(data_dir_ + "/" + name, text, what) || !parse(text, *parsed, what)) {
                what = "$file \"" + name + "\": " + what;
                return nullptr;
            }
            // Stored only after a good parse. Map nodes don't move, so pointers to the key and the
            // content survive later inserts.
            it = files_.emplace(name, std::move(parsed)).first;
        }
        const Json* content = it->second.get();
        if (!member.empty()) {
            auto m = content->is_object() ? content->find(member) : content->end();
            if (!content->is_object() || m == content->end()) {
                what = "$file \"" + name + "\" has no member \"" + member + "\"";
                return nullptr;
            }
            content = &*m;
        }
        if (v->size() > 1) {
            // Members beside "$file" are added to (or replace those of) the included object.
            if (!content->is_object()) {
                what = "$file \"" + name + "\": members beside $file need an object to add to, got " +
                       kind(*content);
                return nullptr;
            }
            // The merge works on a copy because the cached file may be included elsewhere. It is
            // one level deep: a "fields" beside "$file" replaces the included "fields" whole. If
            // the included object has its own "$file", that stays and is followed next, with the
            // outer members still winning.
            Json merged = *content;
            for (auto m = v->begin(); m != v->end(); ++m)
                if (m.key() != "$file") merged[m.key()] = m.value();
            // A deque keeps its elements in place on push_back, so pointers to earlier merged
            // objects, such as those in pending_, stay good.
            merged_.push_back(std::move(merged));
            content = &merged_.back();
        }
        // Points at the map's key, which lives as long as the Build, and not at the local name.
        file = &it->first;
        v = content;
    }
    return v;
}

} // namespace detail
} // namespace plat::data
