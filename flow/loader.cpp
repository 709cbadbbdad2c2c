/*
 * Covers the wait for a room with a loading screen and reports a failed join or a lost game. The
 * normal screens return once the room is joined and the pool is loaded, in whichever order these
 * happen. A failure goes through join_failed, which leads back to the menu.
 */
#include "flow/loader.h"

#include "flow/ui_state.h"
#include "platform/core/world.h"
#include "platform/net/net.h"

PLAT_COMPONENT(loader)

void loader::describe(plat::Fields& f) {
    f("ui", ui)("loadingui", loadingui)("discon_ui", discon_ui)("uimng", uimng);
}

void loader::operations(plat::Ops<loader>& o) {
    o("start_simple_load", &loader::start_simple_load)("Pool_loaded", &loader::Pool_loaded);
    o("check_for_loading", &loader::check_for_loading)("got_dis", &loader::got_dis);
}

void loader::on_joined_room() {
    connectedtoroom = true;
    check_for_loading();
}

void loader::on_join_failed(const std::string& reason) {
    join_failed(reason);
}

void loader::on_left_room() {
    dialog_if_playing();
}

void loader::on_connection_lost() {
    // The visible loading screen serves as the sign that a join is still pending.
    dialog_if_playing();
    // A join that was on its way when the connection went will never be answered.
    if (loadingui && loadingui->active_self()) join_failed("the connection to the server was lost");
}

void loader::start_simple_load() {
    plat::Net& net = world().service<plat::Net>();
    // An offline game shows no loading screen.
    if (net.offline()) return;
    if (loadingui) loadingui->set_active(true);
    if (ui) ui->set_active(false);
    // A join the network refused at once (no server, not connected yet, already in a room) is never
    // answered: do not wait for it.
    if (net.state() != plat::NetState::joining)
        join_failed(net.in_room() ? "already in a room" : "there is no connection to the server");
}

void loader::Pool_loaded() {
    pool_loaded = true;
    check_for_loading();
}

void loader::check_for_loading() {
    // Both events call this, and the one that comes second opens the screens.
    if (!connectedtoroom || !pool_loaded) return;
    if (loadingui) loadingui->set_active(false);
    if (ui) ui->set_active(true);
}

void loader::got_dis() {
    if (discon_ui)
        discon_ui->set_active(true);
    else
        plat::log("got_dis: no disconnect dialog");
}

void loader::join_failed(const std::string& reason) {
    plat::log("could not join a room: " + reason);
    // The screens are switched back on before the menu and the reason are shown on them.
    if (loadingui) loadingui->set_active(false);
    if (ui) ui->set_active(true);
    if (ui_state* screens = uimng.get()) {
        screens->changestateto("menu");
        screens->announcement(reason);
    }
}

void loader::dialog_if_playing() {
    // Leaving from any other screen, such as the menu, brings up no dialog.
    if (const ui_state* screens = uimng.get(); screens && screens->state == uistate::ingame) got_dis();
}
