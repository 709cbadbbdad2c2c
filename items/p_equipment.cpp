#include "items/p_equipment.h"

#include "flow/g_console.h"
#include "items/p_items.h"
#include "platform/core/world.h"
#include "platform/net/identity.h"
#include "platform/net/net.h"
#include "player/p_lookat.h"
#include "player/p_pointer.h"

#include <algorithm>
#include <string>

PLAT_COMPONENT(p_equipment)

using plat::SceneObject;

// The record has number 0, no scene model and its own blank weapon data, so code reading a slot
// needs no special case for it.
item_ptr p_equipment::empty_slot(const char* name, itemtype t) {
    auto i = std::make_shared<item>();
    i->name = name;
    i->type = t;
    return i;
}

void p_equipment::describe(plat::Fields& f) {
    f("headslot", headslot)("topslot", topslot)("use_slot", use_slot)("bottom_slot", bottom_slot);
    f("foot_slot", foot_slot)("armor_slot", armor_slot)("bag_slot", bag_slot)("anim", anim);
}

void p_equipment::operations(plat::Ops<p_equipment>& o) {
    o.remote("multiplayer_equip", &p_equipment::multiplayer_equip, plat::From::owner);
    // Controls and animation events may be bound to it.
    o("makeactive_strict", &p_equipment::makeactive_strict);
}

// Gives the address of the slot itself, so callers can replace the record in it. Stable items and
// equipment have no slot and give null.
item_ptr* p_equipment::slot_of(itemtype t) {
    switch (t) {
    case itemtype::head:
        return &headslot;
    case itemtype::top:
        return &topslot;
    case itemtype::weapon:
        return &use_slot;
    case itemtype::bottom:
        return &bottom_slot;
    case itemtype::foot:
        return &foot_slot;
    case itemtype::armor:
        return &armor_slot;
    case itemtype::backpack:
        return &bag_slot;
    default:
        return nullptr;
    }
}

void p_equipment::on_create() {
    // Later parts read the slots every frame: a record left empty by the data is an empty one.
    for (itemtype t : {itemtype::head, itemtype::top, itemtype::weapon, itemtype::bottom, itemtype::foot,
                       itemtype::armor, itemtype::backpack}) {
        // The result is used without a null test, so this list may hold only kinds that slot_of()
        // knows. The weapon record needs the name "none_hands", which is_unarmed() looks for.
        item_ptr& s = *slot_of(t);
        if (!s) s = empty_slot(t == itemtype::weapon ? "none_hands" : "", t);
    }
    bind_models();
}

// Fills only references that are still empty, so models set in the data are kept. The lookup is by
// the item's name, so a model renamed in the scene is no longer found.
void p_equipment::bind_models() {
    p_items* inv = get<p_items>();
    if (!inv) return;
    const p_pointer* anchors = get<p_pointer>();
    const SceneObject* hand = anchors ? anchors->use_parent.get() : nullptr;
    const SceneObject* model = anim ? anim->object_ptr() : nullptr;
    for (const item_ptr& i : inv->allitems) {
        if (!i) continue;
        if (i->type == itemtype::weapon) {
            weapon_properties* w = i->weapon_prop.get();
            if (!i->GO && hand) i->GO = hand->find_child(i->name);
            if (!w) continue;
            // Melee weapons are holstered under one back anchor and the other weapon types under
            // another.
            const SceneObject* back = !anchors                       ? nullptr
                                      : w->type == weapontype::melee ? anchors->melee_behind.get()
                                                                     : anchors->gun_behind.get();
            if (!w->passive_GO && back) w->passive_GO = back->find_child(i->name);
            // The parts are looked for under the held model, so it must be bound first. Without it
            // they stay as they were.
            if (SceneObject* held = i->GO.get()) {
                if (!w->shootpoint) w->shootpoint = held->find_child("shootpoint");
                if (!w->mag) w->mag = held->find_child("mag");
                if (!w->collider) w->collider = held->find_child("collider");
                if (!w->anim) w->anim = held->get<plat::Animator>();
            }
        } else if (i->type != itemtype::stable && i->type != itemtype::equipment && !i->GO && model &&
                   !i->name.empty()) {
            i->GO = model->find_descendant(i->name);
        }
    }
}

void p_equipment::on_start() {
    // Characters with another tag keep the records they were created with.
    if (object().tag != "Player") return;
    p_items* inv = get<p_items>();
    // Eight are required because places 1 to 7 are used below; place 0 is not equipped here.
    if (!inv || inv->nullitems.size() < 8) {
        plat::log("p_equipment on " + object().name + ": no placeholders to start bare with");
        return;
    }
    // The order is the one unequip() relies on: head, weapon, top, bottom, foot, armor, backpack.
    for (size_t k = 1; k <= 7; ++k) equip_this(inv->nullitems[k]);
    // Weapons bought for the next life arrived before this frame: the first goes back into the
    // hands the placeholders just emptied.
    if (g_console::on(&g_console::auto_equip) && !inv->inven_weapon.empty() && is_unarmed())
        equip_this(inv->inven_weapon.front());
}

void p_equipment::equip_this(const item_ptr& a) {
    if (!a) {
        plat::log("equip_this on " + object().name + ": no item");
        return;
    }
    auto* id = get<plat::NetIdentity>();
    if (!id) {
        plat::log("equip_this on " + object().name + ": no network identity");
        return;
    }
    sending_ = a;
    id->rpc("multiplayer_equip", plat::RpcTarget::all, {a->universalid}, true);
    sending_.reset();
}

namespace {
bool carries(const p_items& inv, const item_ptr& a) {
    for (const item_list* l : {&inv.inven_wearable, &inv.inven_weapon})
        if (std::find(l->begin(), l->end(), a) != l->end()) return true;
    return false;
}
} // namespace

void p_equipment::multiplayer_equip(int b) {
    p_items* inv = get<p_items>();
    if (!inv) {
        plat::log("multiplayer_equip on " + object().name + ": no inventory");
        return;
    }
    item_ptr p = sending_ && sending_->universalid == b && carries(*inv, sending_)
                     ? sending_
                     : inv->get_from_inventory(b);
    if (!p) {
        // Another build or a hostile peer: the number is not one of ours.
        plat::log("multiplayer_equip from actor " + std::to_string(world().service<plat::Net>().sender()) +
                  " on " + object().name + ": no item numbered " + std::to_string(b) + "; dropped");
        return;
    }
    if (p->type == itemtype::weapon) {
        if (SceneObject* go = use_slot->GO.get()) go->set_active(false);
        if (use_slot->weapon_prop && use_slot->weapon_prop->passive_GO)
            use_slot->weapon_prop->passive_GO->set_active(true);
        use_slot->isequipped = false;
        use_slot = p;
        p->isequipped = true;
        useid = p->universalid;
        const weapontype kind = p->weapon_prop ? p->weapon_prop->type : weapontype::none;
        if (anim) {
            if (kind == weapontype::rifle) anim->set_trigger("equip_rifle");
            if (kind == weapontype::handgun) anim->set_trigger("equip_pistol");
            if (kind == weapontype::melee) anim->set_trigger("equip_melee");
        }
        inv->re_animate();
        if (p_lookat* look = get<p_lookat>(); look && p->weapon_prop) look->OFFSET = p->weapon_prop->offset;
        return;
    }
    item_ptr* slot = slot_of(p->type);
    if (!slot) return; // stable and equipment: nothing is worn
    if (SceneObject* go = (*slot)->GO.get()) go->set_active(false);
    (*slot)->isequipped = false;
    *slot = p;
    p->isequipped = true;
    if (SceneObject* go = p->GO.get()) go->set_active(true);
}

void p_equipment::unequip(itemtype a) {
    // The place is the index of the matching placeholder in nullitems: a backpack gives 7. Weapon
    // is 2 and top is 3, which is not the order of the itemtype values, so the enumeration can't
    // be used as the index.
    int place = 0;
    switch (a) {
    case itemtype::weapon:
        place = 2;
        break;
    case itemtype::head:
        place = 1;
        break;
    case itemtype::top:
        place = 3;
        break;
    case itemtype::bottom:
        place = 4;
        break;
    case itemtype::foot:
        place = 5;
        break;
    case itemtype::armor:
        place = 6;
        break;
    case itemtype::backpack:
        place = 7;
        break;
    default:
        // Leaves for exactly the kinds without a slot, which is why the slot_of() result below can
        // be used untested.
        return;
    }
    // Unmarked before the call, so the caller may remove the item from the inventory at once.
    (*slot_of(a))->isequipped = false;
    const p_items* inv = get<p_items>();
    if (!inv || inv->nullitems.size() <= static_cast<size_t>(place)) {
        plat::log("unequip on " + object().name + ": no placeholder " + std::to_string(place));
        return;
    }
    // Goes through the remote call, so the slot is emptied on the other peers as well.
    equip_this(inv->nullitems[static_cast<size_t>(place)]);
}

// Works on this peer alone and sends nothing.
void p_equipment::makeactive_strict() {
    const p_items* inv = get<p_items>();
    // The negative test has to come before the conversion to an unsigned index. With 40 items, 0
    // to 39 pass.
    if (!inv || useid < 0 || static_cast<size_t>(useid) >= inv->allitems.size()) {
        plat::log("makeactive_strict on " + object().name + ": no item numbered " + std::to_string(useid));
        return;
    }
    // The record leaving the hand is no longer equipped, so it can be removed later.
    use_slot->isequipped = false;
    // Takes the catalogue's record at that position, without asking the inventory as
    // multiplayer_equip() does.
    use_slot = inv->allitems[static_cast<size_t>(useid)];
    use_slot->isequipped = true;
    const p_pointer* anchors = get<p_pointer>();
    const SceneObject* hand = anchors ? anchors->use_parent.get() : nullptr;
    if (!hand) {
        plat::log("makeactive_strict on " + object().name + ": no hand anchor");
        return;
    }
    // Every child of the hand is set, so a model left visible by an earlier weapon is hidden too.
    // If no child has the item's name, the hand ends up empty.
    for (SceneObject* c : hand->children()) c->set_active(c->name == use_slot->name);
}
