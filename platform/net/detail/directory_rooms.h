// The room server's side of a shared directory: lists the rooms of every server, sends a join to
// the server that holds the room and a new room to the emptiest server, and claims the names of
// rooms made here. Runs on the server's thread; the directory's own thread does the talking.
//
//     RoomDirectory places(rooms, settings);
//     rooms.set_places(&places);
//     every poll: places.tick();
#pragma once

#include "platform/net/directory.h"
#include "platform/net/room_server.h"

#include <chrono>

namespace plat {

class RoomDirectory : public RoomPlaces {
public:
    RoomDirectory(RoomServer& rooms, DirectorySettings settings);
    ~RoomDirectory() override;

    // Hands answers to the room server, refreshes the lobbies when other servers changed, and
    // publishes this server's figures; cheap when there is nothing new.
    void tick();
    [[nodiscard]] bool reachable() const { return reachable_; }
    [[nodiscard]] const std::vector<DirectoryServer>& others() const { return others_; }
    [[nodiscard]] Directory& directory() { return directory_; }

    void rooms_elsewhere(const std::string& partition,
                         std::vector<std::pair<uint64_t, RoomInfo>>& out) override;
    std::string holder(const std::string& partition, const std::string& name) override;
    std::string place_new(const std::string& partition) override;
    void claim(uint64_t ticket, const std::string& partition, const std::string& name,
               bool renumber) override;
    void released(const std::string& partition, const std::string& name) override;

private:
    RoomServer& rooms_;
    Directory directory_;
    std::vector<DirectoryServer> others_;
    bool reachable_ = false;
    std::chrono::steady_clock::time_point published_{};
    std::chrono::milliseconds publish_every_;
};

} // namespace plat
