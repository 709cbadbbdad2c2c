#include "tests/net/udp_peers.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

using namespace plat;

RawPeer::RawPeer(const std::string& address) : link(address, nullptr, 2000) {}

void RawPeer::update() {
    link.update();
    std::vector<uint8_t> bytes;
    std::vector<std::span<const uint8_t>> messages;
    while (link.receive(bytes)) {
        messages.clear();
        if (!unbatch(bytes, messages)) continue;
        for (std::span<const uint8_t> one : messages)
            if (auto m = decode(one)) got.push_back(std::move(*m));
    }
}

EnetServerSettings UdpPeers::quick() {
    EnetServerSettings s;
    s.port = 0;
    s.timeout_ms = 2000;
    s.hello_ms = 500;
    s.frame_ms = 0; // tests step faster than the server's frame
    return s;
}

UdpPeers::UdpPeers(EnetServerSettings settings) : server(std::move(settings)) {
    std::string error;
    EXPECT_TRUE(server.start(&error)) << error;
}

std::string UdpPeers::address() const {
    return "127.0.0.1:" + std::to_string(const_cast<EnetServer&>(server).port());
}

void UdpPeers::attach(World& w) {
    w.service<Net>().set_link_factory([this](World& world, const std::string&) -> std::unique_ptr<NetLink> {
        auto link = std::make_unique<EnetLink>(address(), &world.log(), 2000);
        // A world that connects again gets a new link, so its old entry goes first and link_of()
        // cannot return the earlier one.
        std::erase_if(links_, [&](const auto& l) { return l.first == &world; });
        links_.emplace_back(&world, link.get());
        return link;
    });
}

World& UdpPeers::add(const std::string& name) {
    WorldOptions o;
    o.name = name;
    // Held by pointer, so the references handed out stay good when the vector grows.
    worlds.push_back(std::make_unique<World>(o));
    World& w = *worlds.back();
    attach(w);
    build_level(w);
    return w;
}

RawPeer& UdpPeers::raw() {
    raws.push_back(std::make_unique<RawPeer>(address()));
    return *raws.back();
}

void UdpPeers::step(int frames, std::vector<World*> extra) {
    for (int i = 0; i < frames; ++i) {
        server.poll(0);
        for (auto& w : worlds) w->step(1.0f / 60);
        for (World* w : extra) w->step(1.0f / 60);
        for (auto& r : raws) r->update();
    }
}

bool UdpPeers::until(const std::function<bool()>& done, int ms, std::vector<World*> extra) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (!done()) {
        if (std::chrono::steady_clock::now() > end) return false;
        step(1, extra);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

void UdpPeers::join(World& w, const std::string& room, const RoomOptions& options, const RoomProps& props) {
    Net& n = w.service<Net>();
    // A world that is already connected, in the lobby say, goes straight to joining.
    if (!n.connected()) n.connect("eu", "1.0");
    ASSERT_TRUE(until([&] { return n.connected(); })) << w.name() << " did not connect";
    n.join_or_create(room, options, props);
    ASSERT_TRUE(until([&] { return n.in_room(); })) << w.name() << " did not get into room " << room;
    step(3); // let the others hear of it
}

EnetLink* UdpPeers::link_of(World& w) {
    for (auto& [world, link] : links_)
        if (world == &w) return link;
    return nullptr;
}
