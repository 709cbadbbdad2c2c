#include "flow/loader.h"

#include "flow/ui_state.h"
#include "platform/net/net.h"

PLAT_COMPONENT(loader)

void loader::describe(plat::Fields& f) {
    f("ui", ui)("loadingui", loadingui)("discon_ui", discon_ui)("uimng", uimng);
}

void loader::on_joined_room() {
    connectedtoroom = true;
    check_for_loading();
}

void loader::on_left_room() {
    connectedtoroom = false;
}

void loader::start_simple_load() {
    if (world().service<plat::Net>().offline()) return;
    if (loadingui) loadingui->set_active(true);
}

void loader::Pool_loaded() {
    pool_loaded = true;
    check_for_loading();
}

void loader::check_for_loading() {
    if (connectedtoroom && pool_loaded && loadingui) loadingui->set_active(false);
}

void loader::got_dis() {
    if (discon_ui) discon_ui->set_active(true);
}
