#include "bench/net_players.h"

#include "flow/p_nets_sync.h"
#include "platform/anim/animator.h"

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

void add_character_template(World& w) {
    World::Building b(w);
    SceneObject& t = w.create_template_object("character");
    t.tag = "otherplayer";
    t.add<NetIdentity>();
    auto& anim = t.add<Animator>();
    anim.add_parameter("InputHorizontal", AnimParamType::Float);
    anim.add_parameter("InputVertical", AnimParamType::Float);
    anim.add_parameter("IsGrounded", AnimParamType::Bool);
    anim.add_parameter("IsStrafing", AnimParamType::Bool);
    anim.add_layer("Base");
    anim.add_layer("Aim");
    auto& sync = t.add<p_nets_sync>();
    sync.anim = &anim;
    sync.sm = 6;
    w.add_template("character", t);
}
