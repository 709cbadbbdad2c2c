/*
 * Builds the worlds one at a time: each is handed to attach, gets its template and then starts
 * connecting. None is stepped here, so the caller must step them afterwards.
 */
#include "bench/net_players.h"

using namespace plat;

PLAT_COMPONENT(bench_net_record)

std::vector<std::unique_ptr<World>> bench_players(int n, const std::function<void(World&)>& attach) {
    std::vector<std::unique_ptr<World>> worlds;
    for (int i = 0; i < n; ++i) {
        // Held by pointer, so a World keeps its address when the vector grows.
        worlds.push_back(std::make_unique<World>());
        World& w = *worlds.back();
        attach(w);
        SceneObject& t = w.create_template_object("player");
        t.add<NetIdentity>();
        t.add<bench_net_record>();
        w.add_template("player", t);
        w.service<Net>().connect("eu", "1.0");
    }
    return worlds;
}
