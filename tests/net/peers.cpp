#include "tests/net/peers.h"

#include <gtest/gtest.h>

using namespace plat;

PLAT_COMPONENT(net_probe)
PLAT_COMPONENT(net_echo)
PLAT_COMPONENT(net_counter)

namespace {
// Gives -1 when no world is current, so such a call is recorded as "note:hi@-1".
int sender_now() {
    World* w = World::current();
    return w ? w->service<Net>().sender() : -1;
}
} // namespace

void net_probe::note(std::string text) {
    seen.push_back("note:" + text + "@" + std::to_string(sender_now()));
}

void net_probe::hit(float damage, int attacker) {
    seen.push_back("hit:" + std::to_string(static_cast<int>(damage)) + "," + std::to_string(attacker) + "@" +
                   std::to_string(sender_now()));
}

std::vector<std::string> net_probe::only(const std::string& prefix) const {
    std::vector<std::string> out;
    for (const auto& s : seen)
        if (s.rfind(prefix, 0) == 0) out.push_back(s);
    return out;
}

void net_echo::note(std::string text) {
    seen.push_back(text);
}

// Counts up before writing, so a first stream carries 1. A reader stores nothing unless both
// values were read, which keeps `got` and `from` the same length.
void net_counter::on_stream(NetStream& s) {
    if (s.writing()) {
        s.write(++count);
        s.write(rot);
        return;
    }
    int v = 0;
    Quat q;
    if (s.read(v) && s.read(q)) {
        got.push_back(v);
        from.push_back(s.sender());
        rot = q;
    }
}

void build_level(World& w) {
    World::Building building(w); // the identity wakes with its id set
    SceneObject& m = w.create("manager");
    m.add<NetIdentity>().id = 1;
    m.add<net_probe>();
    m.add<net_echo>();
    SceneObject& hero = w.create_template_object("hero");
    hero.add<NetIdentity>();
    hero.add<net_probe>();
    hero.add<net_counter>();
    w.add_template("hero", hero);
}

World& Peers::add(const std::string& name) {
    peers.push_back(std::make_unique<NetPeer>(fixture::PeerOptions{name, 1, &hub}));
    return peers.back()->world();
}

void Peers::step(int frames, float dt) {
    for (int i = 0; i < frames; ++i)
        for (auto& p : peers) p->w->step(dt);
}

void Peers::join(World& w, const std::string& room, const RoomOptions& options, const RoomProps& props) {
    for (auto& p : peers)
        if (p->w.get() == &w) {
            if (!p->join(
                    room, [this] { step(); }, options, props))
                return;
            step(); // let the others hear of it
            return;
        }
    ADD_FAILURE() << w.name() << " is not one of these peers";
}

ServerRoom::ServerRoom() {
    for (RoomServer::PeerId p : {1u, 2u}) {
        server.connected(p);
        say(p, msg::Hello{"eu", "1.0"});
        say(p, msg::JoinOrCreate{"r", {}, {}});
    }
    server.flush();
    sent.clear();
}

std::vector<SceneObject*> heroes(World& w) {
    std::vector<SceneObject*> out;
    for (SceneObject* o : w.roots())
        if (o->name == "hero(Clone)" && !o->is_destroyed()) out.push_back(o);
    return out;
}

net_probe& Peers::probe(World& w) {
    return *w.find("manager")->get<net_probe>();
}

NetIdentity& Peers::manager(World& w) {
    return *w.find("manager")->get<NetIdentity>();
}
