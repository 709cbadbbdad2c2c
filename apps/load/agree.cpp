#include "apps/load/agree.h"

#include "enemies/active_ai_mng.h"
#include "enemies/ai_spawnpoint.h"
#include "enemies/wave_mng.h"
#include "flow/p_score.h"
#include "items/p_items.h"
#include "platform/core/world.h"
#include "platform/net/net.h"
#include "world/item_interactable.h"
#include "world/item_spawn_point.h"
#include "world/item_spawner.h"

#include <algorithm>
#include <map>
#include <set>
#include <sstream>

namespace load {

namespace {

// What one peer holds, as far as the others should agree.
struct Seen {
    std::string name;
    int actor = 0;
    bool host = false;
    std::vector<int> players;
    item_spawns_wrapper record;
    std::vector<std::pair<int, std::string>> lying; // point, item name
    std::map<int, std::pair<int, int>> scores;      // character id -> kills, deaths
    std::set<int> objects;                          // network-created ids
    std::vector<std::string> orphans;
    std::vector<std::string> carried_twice;
    int wave = -1;
    std::set<int> zombies; // spawn-point zombies: the host's broadcast ones, the others' copies
    std::string room;
};

template <class T> std::string list(const T& v) {
    std::ostringstream o;
    o << "[";
    bool first = true;
    for (const auto& x : v) o << (first ? "" : ",") << x, first = false;
    o << "]";
    return o.str();
}

Seen read(plat::World& w) {
    plat::World::Scope scope(w);
    Seen s;
    s.name = w.name();
    const plat::Net& net = w.service<plat::Net>();
    s.actor = net.actor();
    s.host = net.is_host();
    s.players = net.players();
    s.room = net.room_name();
    if (item_spawner* sp = item_spawner::instance.get()) s.record = sp->wrap;
    if (wave_mng* wm = wave_mng::ins.get()) s.wave = wm->wave;
    // The spawn-point zombies of the host's last snapshot, as it sent it and as the others read it.
    if (active_ai_mng* ai = active_ai_mng::ins.get())
        for (const stream_wrapper& z : ai->all_streams.all) s.zombies.insert(z.id);
    for (plat::SceneObject* root : w.roots()) {
        if (root->is_destroyed()) continue;
        if (const auto* it = root->get<item_interactable>(); it && it->interacting_parent)
            s.lying.emplace_back(it->interacting_parent->id, it->r ? it->r->name : "");
        const auto* id = root->get<plat::NetIdentity>();
        if (!id || id->is_scene() || id->id <= 0) continue;
        s.objects.insert(id->id);
        if (std::find(s.players.begin(), s.players.end(), id->owner()) == s.players.end())
            s.orphans.push_back(root->name + " (id " + std::to_string(id->id) + ", owner " +
                                std::to_string(id->owner()) + ")");
        if (const auto* score = root->get<p_score>(); score && score->enabled())
            s.scores[id->id] = {score->kill, score->death};
        if (root->tag == "Player")
            if (const auto* inv = root->get<p_items>()) {
                std::set<const item*> seen;
                for (const item_ptr& i : inv->inventory)
                    if (i && !seen.insert(i.get()).second) s.carried_twice.push_back(i->name);
            }
    }
    std::sort(s.lying.begin(), s.lying.end());
    return s;
}

} // namespace

std::vector<std::string> disagreements(const std::vector<plat::World*>& peers,
                                       std::vector<std::string>* notes) {
    std::vector<std::string> out;
    std::vector<Seen> seen;
    for (plat::World* w : peers) seen.push_back(read(*w));
    if (seen.empty()) return out;
    const Seen* host = nullptr;
    for (const Seen& s : seen)
        if (s.host) host = &s;
    if (!host) return {"no peer is the host"};
    auto say = [&](const Seen& s, const std::string& what) {
        out.push_back(s.name + " vs host " + host->name + ": " + what);
    };
    for (const Seen& s : seen) {
        if (s.room != host->room) say(s, "in room " + s.room + ", the host in " + host->room);
        if (s.players != host->players)
            say(s, "players " + list(s.players) + ", host's " + list(host->players));
        for (const std::string& o : s.orphans) out.push_back(s.name + ": orphan object " + o);
        for (const std::string& i : s.carried_twice) out.push_back(s.name + ": carries " + i + " twice");
        // Lying items stand on points the peer's own record has not emptied, and are what the
        // host's record puts there.
        const item_spawner* sp = nullptr;
        {
            plat::World::Scope scope(*peers[static_cast<size_t>(&s - seen.data())]);
            sp = item_spawner::instance.get();
            for (const auto& [point, name] : s.lying) {
                const size_t p = static_cast<size_t>(point);
                if (p < s.record.spawned.size() && s.record.spawned[p])
                    out.push_back(s.name + ": " + name + " lies at emptied point " + std::to_string(point));
                if (sp && p < host->record.points_and_itemid.size()) {
                    const int k = host->record.points_and_itemid[p];
                    if (k >= 0 && static_cast<size_t>(k) < sp->allitems.size() &&
                        sp->allitems[static_cast<size_t>(k)] &&
                        sp->allitems[static_cast<size_t>(k)]->name != name)
                        out.push_back(s.name + ": " + name + " lies at point " + std::to_string(point) +
                                      ", the host's record has " +
                                      sp->allitems[static_cast<size_t>(k)]->name);
                }
            }
        }
        if (&s == host) continue;
        if (s.record.spawned != host->record.spawned)
            say(s, "emptied points " + list(s.record.spawned) + ", host's " + list(host->record.spawned));
        // A point the host drew an item for travels with the next record; until then the
        // others hold none there (0), which is no disagreement.
        const auto& mine = s.record.points_and_itemid;
        const auto& theirs = host->record.points_and_itemid;
        bool differ = mine.size() != theirs.size();
        for (size_t i = 0; !differ && i < mine.size(); ++i)
            differ = mine[i] != theirs[i] && mine[i] != 0 && theirs[i] != 0;
        if (differ) say(s, "items at points " + list(mine) + ", host's " + list(theirs));
        if (s.objects != host->objects)
            say(s, "network objects " + list(s.objects) + ", host's " + list(host->objects));
        // Only the host runs the waves; the others keep the wave they started with.
        if (s.wave != host->wave && notes)
            notes->push_back(s.name + " shows wave " + std::to_string(s.wave) + ", the host " +
                             std::to_string(host->wave));
        if (s.zombies != host->zombies)
            say(s, "zombies " + list(s.zombies) + ", host's " + list(host->zombies));
    }
    // Each character's counts are its owner's: every other peer's copy shows the same.
    for (const Seen& owner : seen)
        for (const auto& [id, kd] : owner.scores) {
            if (plat::creator_of(id) != owner.actor) continue;
            for (const Seen& s : seen) {
                if (&s == &owner) continue;
                auto it = s.scores.find(id);
                if (it == s.scores.end())
                    out.push_back(s.name + ": no score for " + owner.name + "'s character " +
                                  std::to_string(id));
                else if (it->second != kd)
                    out.push_back(s.name + ": " + owner.name + "'s character has " +
                                  std::to_string(it->second.first) + " kills " +
                                  std::to_string(it->second.second) + " deaths, its owner counts " +
                                  std::to_string(kd.first) + " and " + std::to_string(kd.second));
            }
        }
    return out;
}

} // namespace load
