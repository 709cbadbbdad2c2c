/*
 * Builds slot objects from the local character's item lists and opens or closes the panel that
 * holds them. draw is the centre: enabling, opening and equip all lead to it, and it clears
 * columns before add_slot instantiates the template once per entry. Slots in a redrawn column are
 * destroyed, so code must not keep one across a draw. Without a panel the screen counts as
 * permanently open, and neither the key nor the cursor is handled here.
 */
#include "hud/ui_inventory.h"

#include "flow/g_console.h"
#include "flow/g_mang.h"
#include "hud/ui_itemslot.h"
#include "items/p_equipment.h"
#include "items/p_items.h"
#include "platform/audio/audio.h"
#include "platform/core/world.h"
#include "platform/input/input.h"
#include "platform/render/screen.h"

PLAT_COMPONENT(ui_inventory)

void ui_inventory::describe(plat::Fields& f) {
    f("item_pref", item_pref)("slot_parent", slot_parent)("clothslotparent", clothslotparent);
    f("weaponslotparent", weaponslotparent)("ammoslotparent", ammoslotparent);
    f("equipedsound", equipedsound)("dropsound", dropsound)("panel", panel);
}

void ui_inventory::operations(plat::Ops<ui_inventory>& o) {
    o("draw", &ui_inventory::draw)("equip", &ui_inventory::equip)("drop", &ui_inventory::drop);
    o("open", &ui_inventory::open)("close", &ui_inventory::close)("toggle", &ui_inventory::toggle);
}

namespace {
// The local character while it exists.
const plat::SceneObject* player() {
    const g_mang* gm = g_mang::instance();
    const plat::SceneObject* me = gm ? gm->player.get() : nullptr;
    return me && !me->is_destroyed() ? me : nullptr;
}
} // namespace

p_items* ui_inventory::player_items() {
    const plat::SceneObject* me = player();
    return me ? me->get<p_items>() : nullptr;
}

p_equipment* ui_inventory::player_equipment() {
    const plat::SceneObject* me = player();
    return me ? me->get<p_equipment>() : nullptr;
}

void ui_inventory::clear(plat::SceneObject* parent) {
    if (!parent) return;
    // A copy of the list: destroying slots must not disturb the walk.
    const std::vector<plat::SceneObject*> children = parent->children();
    for (plat::SceneObject* c : children) {
        // Two redraws can fall in one frame, and slots thrown away by the first may still be
        // listed as children in the second.
        if (c->is_destroyed()) continue;
        c->set_active(false); // out of the layout now; gone at the end of the frame
        c->world().destroy(c);
    }
}

// A null item asks for an empty slot, which the action bar uses to fill up its places.
void ui_inventory::add_slot(plat::SceneObject* parent, const item_ptr& represented) {
    const plat::SceneObject* tpl = item_pref.get();
    if (!tpl || !parent) {
        plat::log(!tpl ? "ui_inventory: no slot template" : "ui_inventory: a slot column is missing");
        return;
    }
    plat::SceneObject* copy = world().instantiate(*tpl, parent);
    ui_itemslot* slot = copy ? copy->get<ui_itemslot>() : nullptr;
    if (!slot) {
        plat::log("ui_inventory: the slot template has no ui_itemslot");
        return;
    }
    if (!represented) return; // an empty slot stays as the template made it
    // The item has to be in place first, as customupdate draws whatever represented holds.
    slot->represented = represented;
    slot->customupdate();
}

void ui_inventory::draw() {
    p_items* inv = player_items();
    // In action bar mode only the weapon column is cleared and rebuilt; the other containers are
    // left as they are.
    if (g_console::on(&g_console::action_bar)) {
        clear(weaponslotparent.get());
        // Checked after the clearing, so that losing the character empties the bar instead of
        // leaving its old slots.
        if (!inv) return;
        // With cap 4 and two weapons this makes two filled slots and two empty ones. Weapons at
        // index cap and beyond get no slot.
        for (int i = 0; i < inv->cap; ++i) {
            const auto n = static_cast<size_t>(i);
            add_slot(weaponslotparent.get(), n < inv->inven_weapon.size() ? inv->inven_weapon[n] : nullptr);
        }
        return;
    }
    for (const auto* parent : {&slot_parent, &clothslotparent, &weaponslotparent, &ammoslotparent})
        clear(parent->get());
    if (!inv) return;
    for (const item_ptr& i : inv->inven_wearable) add_slot(clothslotparent.get(), i);
    for (const item_ptr& i : inv->inven_weapon) add_slot(weaponslotparent.get(), i);
    for (const item_ptr& i : inv->inven_stable) add_slot(ammoslotparent.get(), i);
}

void ui_inventory::play(const plat::Sound& s) {
    // A sound that was not configured is silently skipped, while a configured one without an audio
    // source is logged.
    if (s.empty()) return;
    if (plat::AudioSource* src = get<plat::AudioSource>())
        src->play_one_shot(s);
    else
        plat::log("ui_inventory: no audio source for " + s.name);
}

void ui_inventory::equip() {
    play(equipedsound);
    draw();
}

// Does not redraw: ui_itemslot::dropthis calls draw itself afterwards.
void ui_inventory::drop() {
    play(dropsound);
}

bool ui_inventory::is_open() const {
    const plat::SceneObject* p = panel.get();
    return !p || p->active_self();
}

// Redraws even when the panel is already open, so the slots show what is carried now.
void ui_inventory::open() {
    plat::SceneObject* p = panel.get();
    if (p && !p->active_self()) p->set_active(true);
    draw();
}

void ui_inventory::close() {
    if (plat::SceneObject* p = panel.get()) p->set_active(false);
}

void ui_inventory::toggle() {
    is_open() ? close() : open();
}

void ui_inventory::on_update() {
    // The panel is tested first, so without one the key is not even read.
    if (panel && world().service<plat::Input>().touch().key_down(plat::key::i)) toggle();
}

void ui_inventory::on_late_update() {
    // The slots' buttons need the pointer: the cursor stays free while the screen is open.
    if (panel && is_open()) world().service<plat::Screen>().set_cursor_lock(plat::CursorLock::None);
}
