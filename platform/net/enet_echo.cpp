#include "platform/net/enet_echo.h"

#include "platform/net/detail/enet_common.h"

namespace plat {

struct EnetEcho::Impl {
    ENetHost* host = nullptr;
};

EnetEcho::EnetEcho() : impl_(std::make_unique<Impl>()) {}

EnetEcho::~EnetEcho() {
    if (impl_->host) enet_host_destroy(impl_->host);
}

bool EnetEcho::start(int port, std::string* error) {
    ENetAddress at{};
    if (!enet::parse_address("127.0.0.1:" + std::to_string(port), at, true, error)) return false;
    impl_->host = enet_host_create(&at, 64, enet::kChannels, 0, 0);
    if (!impl_->host && error) *error = "cannot listen on port " + std::to_string(port);
    return impl_->host != nullptr;
}

void EnetEcho::poll(int wait_ms) {
    ENetHost* host = impl_->host;
    if (!host) return;
    ENetEvent ev;
    // Only the first call may wait; the later ones drain what is already there.
    for (int r = enet_host_service(host, &ev, static_cast<enet_uint32>(wait_ms)); r > 0;
         r = enet_host_service(host, &ev, 0)) {
        if (ev.type != ENET_EVENT_TYPE_RECEIVE) continue;
        for (size_t i = 0; i < host->peerCount; ++i) {
            ENetPeer* p = &host->peers[i];
            if (p != ev.peer && p->state == ENET_PEER_STATE_CONNECTED)
                enet_peer_send(p, ev.channelID, ev.packet);
        }
        // Each queued send holds a reference and ENet frees the packet with the last one. With no
        // other peer connected nobody took it, so it is freed here.
        if (ev.packet->referenceCount == 0) enet_packet_destroy(ev.packet);
    }
    enet_host_flush(host);
}

int EnetEcho::port() const {
    return impl_->host ? impl_->host->address.port : 0;
}

} // namespace plat
