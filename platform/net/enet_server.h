// The room server on UDP (ENet): what holdout-server runs, and what end-to-end tests start on a
// loopback port. It feeds the room server's logic (room_server.h) from sockets and stands guard
// in front of it, because every peer is outside input:
//   - a peer has `hello_ms` to say hello, with a region and a game version this server serves;
//   - a message over `max_message` bytes is dropped, and so is everything over a peer's budget of
//     messages and bytes per second;
//   - a peer that keeps sending what is dropped or refused (`max_bad`, one forgiven a second), or
//     stays over its budget three seconds running (or sends twice its budget in one second), is
//     disconnected with the reason;
//   - one that stops answering is treated as leaving after at most `timeout_ms`.
// Each of these is a line in the log, as is each connection, room and host change.
//
//     plat::EnetServer server(settings);
//     if (!server.start(&error)) ...
//     while (running) server.poll(50);
#pragma once

#include "platform/core/log.h"
#include "platform/net/directory.h"
#include "platform/net/enet_link.h"
#include "platform/net/room_server.h"

#include <memory>
#include <string>
#include <vector>

namespace plat {

struct EnetServerSettings {
    std::string bind = "127.0.0.1";
    int port = kDefaultServerPort; // 0: any free port (see EnetServer::port)
    size_t max_peers = 64;
    std::vector<std::string> regions; // served; empty: every region
    std::string version = "1.0";      // the game version accepted; empty: every version
    RoomServer::Limits limits{.rooms = 256};
    int messages_per_second = 300; // per peer
    int bytes_per_second = 256 << 10;
    size_t max_message = 64 << 10; // bytes
    int hello_ms = 5000;
    int timeout_ms = kNetTimeoutMs;
    int max_bad = 10;
    // What goes to one peer is gathered for this long and leaves in as few datagrams as fit;
    // 0: at the end of every poll.
    int frame_ms = 33;
    // Shared with other servers when `directory.address` is set; alone otherwise. Without an
    // `advertise` address, clients are sent to the bind address and the port listened on.
    DirectorySettings directory;
};

class EnetServer {
public:
    explicit EnetServer(EnetServerSettings settings = {});
    EnetServer(const EnetServer&) = delete;
    EnetServer& operator=(const EnetServer&) = delete;
    ~EnetServer(); // stops

    // Binds and listens; false with `error` when the address or port cannot be had.
    bool start(std::string* error = nullptr);
    // Serves everything that has arrived, waiting up to `wait_ms` for the first of it (less
    // when the server's frame ends sooner), and sends what is due at the end of a frame.
    void poll(int wait_ms = 0);
    // Tells every peer that the server stops, and closes the socket.
    void stop();

    [[nodiscard]] bool running() const;
    // The port listened on (the one chosen when the settings said 0).
    [[nodiscard]] int port() const;
    [[nodiscard]] size_t peer_count() const;
    [[nodiscard]] const EnetServerSettings& settings() const;
    [[nodiscard]] RoomServer& rooms();
    [[nodiscard]] Log& log();
    // The shared directory, while there is one (null alone).
    [[nodiscard]] class RoomDirectory* directory();

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

} // namespace plat
