// Two models of one thing: the detailed one shows while a player's awareness volume overlaps it.
#pragma once

#include "platform/core/component.h"

#include <vector>

class LODcontrol : public plat::Component {
public:
    std::vector<plat::Ref<plat::SceneObject>> lodModels; // configured: 0 detailed, 1 simple
    int current = -2;
    int notice = 0;

    void describe(plat::Fields& f) override { f("lodModels", lodModels); }
    void on_start() override;
    void observed();
    void unobserved();
    void ChangeLod(int level);

private:
    void check();
    void show(int model, bool on);
};
