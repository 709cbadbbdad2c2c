// The directory that several room servers share: which servers are up, what they serve, how many
// players and which rooms each holds, and who holds each room name. It lives in Redis; only this
// file's .cpp speaks to Redis, on a thread of its own, so that a slow or missing Redis never
// holds up the server's frame loop. The main thread hands it this server's state and claims, and
// takes back answers, log lines and the other servers as last read.
//
// In Redis (every key under "holdout:"):
//   servers               a set of server ids (the address clients use)
//   server:<id>           the server's record as JSON, with a time to live refreshed by a heartbeat
//   room:<n>:<partition>:<name>   the id of the server that holds the room name (n: the partition's
//                         length), refreshed by the same heartbeat; claimed only while free
//   order                 the count of rooms ever claimed, which orders the lobby's list
// What other servers wrote is outside input: records are bounded and checked, the bad ones logged
// once and left out.
#pragma once

#include "platform/core/fields.h"
#include "platform/net/room_server.h"

#include <memory>
#include <string>
#include <vector>

namespace plat {

struct DirectorySettings {
    std::string address;              // HOST:PORT of Redis; reached there and nowhere else
    std::string password;             // "" for none; never written to the log
    std::string advertise;            // HOST:PORT that clients use to reach this server, also its id
    std::string version;              // the game version served ("" for any)
    std::vector<std::string> regions; // served ("" for every one)
    int ttl_ms = 5000;                // a server that stops beating leaves the list within this
    int timeout_ms = 500;             // to connect, and for each command
};

struct DirectoryRoom {
    std::string partition, name;
    int players = 0;
    int max_players = 0;
    bool open = true;
    bool visible = true;
    int order = 0;
    void describe(Fields& f);
    bool operator==(const DirectoryRoom&) const = default;
};

struct DirectoryServer {
    std::string address, version;
    std::vector<std::string> regions;
    int players = 0;
    std::vector<DirectoryRoom> rooms;
    void describe(Fields& f);
    bool operator==(const DirectoryServer&) const = default;
    // Whether it takes rooms of "region/version".
    [[nodiscard]] bool serves(const std::string& partition) const;
};

// Why a record read from the directory cannot be used, or "" when it can.
[[nodiscard]] std::string check_server(const DirectoryServer& s);
// The key of a room name in the directory.
[[nodiscard]] std::string room_key(const std::string& partition, const std::string& name);

class Directory {
public:
    // Starts the worker, which connects at once and again after every failure.
    explicit Directory(DirectorySettings s);
    Directory(const Directory&) = delete;
    Directory& operator=(const Directory&) = delete;
    // Stops the worker, taking this server and its names out of the directory when it can.
    ~Directory();

    // This server as it stands now; the next heartbeat writes it.
    void publish(DirectoryServer self);
    // Claims a room name (counted on while taken, when `renumber`); answered through take().
    void claim(uint64_t ticket, const std::string& partition, const std::string& name, bool renumber);
    void release(const std::string& partition, const std::string& name);

    struct News {
        std::vector<std::pair<uint64_t, RoomPlaces::Claim>> claims;
        std::vector<std::string> lines; // for the server's log
        bool servers_changed = false;
        std::vector<DirectoryServer> servers; // the others, when changed
        bool reachable = false;
    };
    // What the worker has found since the last call.
    [[nodiscard]] News take();
    [[nodiscard]] const DirectorySettings& settings() const;
    // Heartbeats done (written and read back), for tests and benchmarks that wait for one.
    [[nodiscard]] uint64_t beats() const;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

} // namespace plat
