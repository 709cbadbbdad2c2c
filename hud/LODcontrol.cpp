/*
 * Counts observers and shows model 0 while the count is above zero, model 1 otherwise. Each
 * observed() needs one matching unobserved(), or the count stays off and the wrong model shows.
 * ChangeLod() picks a model by index and ignores the count.
 */
#include "hud/LODcontrol.h"

#include "platform/core/world.h"

#include <string>

PLAT_COMPONENT(LODcontrol)

void LODcontrol::on_start() {
    show(0, false);
    show(1, true);
}

void LODcontrol::observed() {
    ++notice;
    check();
}

void LODcontrol::unobserved() {
    --notice;
    check();
}

void LODcontrol::check() {
    show(0, notice > 0);
    show(1, notice <= 0);
}

void LODcontrol::ChangeLod(int level) {
    show(level, true);
    if (current >= 0) show(current, false);
    current = level;
}

void LODcontrol::show(int model, bool on) {
    if (model < 0 || model >= static_cast<int>(lodModels.size()) || !lodModels[static_cast<size_t>(model)]) {
        plat::log("LODcontrol on " + object().name + ": no model " + std::to_string(model));
        return;
    }
    lodModels[static_cast<size_t>(model)]->set_active(on);
}
