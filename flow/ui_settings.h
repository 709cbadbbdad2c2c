// The settings screen: switches the graphics quality level and names the current one, and sets the
// master volume, which is kept in the preferences store.
#pragma once

#include "platform/core/component.h"
#include "platform/fwd.h"

#include <string>

class ui_settings : public plat::Component {
public:
    plat::Ref<plat::Text> current_level; // configured: names the quality level
    plat::Ref<plat::Text> volume_level;  // configured: names the master volume; may be unset

    // The label of a quality level: levels above the table are all " Graphics : High".
    [[nodiscard]] static const char* label(int level);

    // The stored master volume, 0..100: a missing key or one out of range reads as 100.
    [[nodiscard]] static int stored_volume(plat::World& w);
    // Sets the audio's master volume from the store; the game manager calls it at start-up.
    static void apply_volume(plat::World& w);

    void describe(plat::Fields& f) override;
    static void operations(plat::Ops<ui_settings>& o);
    void on_enable() override { refresh(); }

    // Not stored by the game: whatever the platform keeps applies at the next start.
    void changeto(int l);
    void refresh();
    // Moves the master volume by `step` (kept within 0..100), stores and applies it.
    void changevolume(int step);

private:
    // The screen's buttons pass the level and the step as text.
    void changeto_pressed(const std::string& l);
    void changevolume_pressed(const std::string& step);
};
