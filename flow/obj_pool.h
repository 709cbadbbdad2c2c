// Pool of short-lived effect objects (bullets, muzzle flashes, impact marks): copies are made in
// advance, one per frame, handed out by template name and taken back when they expire.
#pragma once

#include "platform/core/component.h"
#include "platform/core/routine.h"

#include <map>
#include <string>
#include <vector>

class obj_pool : public plat::Component {
public:
    static inline plat::Instance<obj_pool> ins;

    std::map<std::string, std::vector<plat::Ref<plat::SceneObject>>> Lib;
    std::vector<plat::Template> GO_for_load;           // configured
    std::vector<plat::Ref<plat::SceneObject>> GO_pool; // the list being filled
    int capacity = 1;                                  // configured, at least 1
    bool pool_done = false;
    plat::Ref<plat::SceneObject> g;

    void describe(plat::Fields& f) override { f("GO_for_load", GO_for_load)("capacity", capacity); }
    void on_create() override { ins = this; }
    void on_start() override;

    // A copy of template `t`, placed and active; null (logged) when `t` has no list.
    plat::SceneObject* instantiate(const std::string& t, plat::Vec3 pos, plat::Quat rot);
    // The same, and a flash that carries destroythisintime follows `parent`.
    plat::SceneObject* instantiate(const std::string& t, plat::Vec3 pos, plat::Quat rot,
                                   plat::SceneObject* parent);
    // Takes `a` back.
    void Destroy(plat::SceneObject* a);

    // A copy's pool name: its name without any "(Clone)", trimmed.
    [[nodiscard]] static std::string pool_name(const std::string& name);

private:
    plat::Routine spawneverything();
    void report_done();
    plat::SceneObject* take(const std::string& t, plat::Vec3 pos, plat::Quat rot);
};
