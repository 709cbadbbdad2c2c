// What the network benchmarks share: a player's replicated record, about the size of the game's
// JSON text, and worlds that each hold the "player" template carrying it.
#pragma once

#include "platform/core/world.h"
#include "platform/net/net.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

class bench_net_record : public plat::Component, public plat::NetStreamed {
public:
    std::string text = std::string(260, 'x');
    void on_stream(plat::NetStream& s) override {
        if (s.writing())
            s.write(text);
        else
            s.read(text);
    }
};

// The template "character" with what the game's character replication reads and writes, as the
// game's "player" has.
void add_character_template(plat::World& w);

// `n` worlds with the "player" template, each given its way to a server by `attach`, and connecting.
std::vector<std::unique_ptr<plat::World>> bench_players(int n,
                                                        const std::function<void(plat::World&)>& attach);
