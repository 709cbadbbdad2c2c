#include "platform/net/detail/directory_rooms.h"

#include <algorithm>

namespace plat {

RoomDirectory::RoomDirectory(RoomServer& rooms, DirectorySettings settings)
    : rooms_(rooms), directory_(std::move(settings)),
      publish_every_(std::max(10, directory_.settings().ttl_ms / 10)) {}

RoomDirectory::~RoomDirectory() {
    rooms_.set_places(nullptr);
}

void RoomDirectory::tick() {
    const auto now = std::chrono::steady_clock::now();
    if (now - published_ >= publish_every_) {
        published_ = now;
        DirectoryServer self;
        self.players = static_cast<int>(rooms_.peer_count());
        for (const RoomServer::Held& h : rooms_.held())
            if (h.order) // a room made while the directory was away stays this server's own
                self.rooms.push_back({h.partition, h.info.name, h.info.players, h.info.max_players,
                                      h.info.open, h.visible, static_cast<int>(h.order)});
        directory_.publish(std::move(self));
    }
    Directory::News news = directory_.take();
    for (const std::string& line : news.lines) rooms_.log().write("server: " + line);
    reachable_ = news.reachable;
    for (const auto& [ticket, claim] : news.claims) rooms_.claimed(ticket, claim);
    if (news.servers_changed) {
        others_ = std::move(news.servers);
        rooms_.refresh_lobbies();
    }
}

void RoomDirectory::rooms_elsewhere(const std::string& partition,
                                    std::vector<std::pair<uint64_t, RoomInfo>>& out) {
    for (const DirectoryServer& s : others_)
        for (const DirectoryRoom& r : s.rooms)
            if (r.visible && r.partition == partition)
                out.push_back({static_cast<uint64_t>(r.order), {r.name, r.players, r.max_players, r.open}});
}

std::string RoomDirectory::holder(const std::string& partition, const std::string& name) {
    for (const DirectoryServer& s : others_)
        for (const DirectoryRoom& r : s.rooms)
            if (r.partition == partition && r.name == name) return s.address;
    return "";
}

std::string RoomDirectory::place_new(const std::string& partition) {
    // The fewest players, then the fewest rooms; this server wins a tie, which saves a move. The
    // peer that asks is not counted here: it goes wherever its room goes.
    const DirectoryServer* best = nullptr;
    long long players = static_cast<long long>(rooms_.peer_count()) - 1;
    long long rooms = static_cast<long long>(rooms_.room_count());
    for (const DirectoryServer& s : others_) {
        if (!s.serves(partition)) continue;
        const long long p = s.players, r = static_cast<long long>(s.rooms.size());
        if (p < players || (p == players && r < rooms)) {
            best = &s;
            players = p;
            rooms = r;
        }
    }
    return best ? best->address : "";
}

void RoomDirectory::claim(uint64_t ticket, const std::string& partition, const std::string& name,
                          bool renumber) {
    directory_.claim(ticket, partition, name, renumber);
}

void RoomDirectory::released(const std::string& partition, const std::string& name) {
    directory_.release(partition, name);
}

} // namespace plat
