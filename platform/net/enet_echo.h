// A bare ENet relay on loopback: every message goes on to every other connected peer, as it came,
// and nothing else happens. The relay benchmark measures the room server against it.
#pragma once

#include <memory>
#include <string>

namespace plat {

class EnetEcho {
public:
    EnetEcho();
    EnetEcho(const EnetEcho&) = delete;
    EnetEcho& operator=(const EnetEcho&) = delete;
    ~EnetEcho();

    // Listens on 127.0.0.1 (port 0: any free one); false with `error` when it cannot.
    bool start(int port = 0, std::string* error = nullptr);
    // Relays everything that has arrived, waiting up to `wait_ms` for the first of it.
    void poll(int wait_ms = 0);
    [[nodiscard]] int port() const;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

} // namespace plat
