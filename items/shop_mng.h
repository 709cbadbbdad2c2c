// The category shop: weapons, ammunition, clothing and armour from the catalogue of the stored
// template "PlayerV", bought into the stash or straight into the character's inventory; stash items
// sold back at their price; a random weapon from a weighted pool at a price that doubles after each
// sale; ten rounds for the weapon in the hands.
#pragma once

#include "items/item.h"
#include "items/item_chooser.h"
#include "platform/audio/audio.h"
#include "platform/core/component.h"
#include "platform/ui/widgets.h"

#include <string>

class ui_inventory;

class shop_mng : public plat::Component {
public:
    item_list collection; // the catalogue list being filtered by the last load
    item_list sellable;   // configured (may be empty); the offers of the last load
    std::string category;
    plat::Ref<plat::SceneObject> slot_parent;
    plat::Template item_pref; // slot template with a buying_item_slot
    int weapon_unlock = 0;    // configured; nothing reads it
    plat::Ref<item_chooser> global_inventory;
    bool direct_inevtory = false; // purchases go into the inventory, and draw() draws nothing
    bool sperate_cat = false;     // each category is drawn into its own container
    plat::Ref<plat::SceneObject> weapon_parent, equip_parent, usable_parent;
    bool use_cache = false; // configured; nothing reads it
    plat::Ref<ui_inventory> ui_inven;
    int base_price = 0; // of the random weapon
    plat::Ref<plat::Text> base_price_text;
    item_list tier_distr; // configured (may be empty): each weapon `rarity` times
    plat::Sound success_sound, fail_sound;
    plat::Ref<plat::AudioSource> audio_player;
    item_list global; // the stash as last listed for selling

    static constexpr int ammo_price = 30;

    void describe(plat::Fields& f) override;
    static void operations(plat::Ops<shop_mng>& o);
    // Lists armour, ammunition and weapons, and adds the weapons' full weights to the pool.
    void on_enable() override;

    void loaditems(const std::string& rt);
    void draw();
    void draw(plat::SceneObject* pr);
    void single_cat();
    // Buys catalogue item `uid` into the stash, or into the inventory with direct_inevtory.
    void buythis(int uid);
    void buy_ammo_for_current_weapon();
    void buy_tierone_weapon();
    void show_seling_items();
    // False (and nothing paid) when `i` is not in the stash.
    bool sell_item(const item_ptr& i);

private:
    void play(const plat::Sound& s);
    void buythis_from_button(std::string uid);
    void fill_slot(plat::SceneObject& slot, const item_ptr& i, bool selling);
};
