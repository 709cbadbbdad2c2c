// The desktop window: the world drawn from its main camera with its UI on top, and the keyboard,
// mouse and gamepad fed into its input. No library type shows here; a window that cannot be made
// (no display, no OpenGL 3.3 context) is a log line and a null, and the caller plays headless.
//
// Per frame, in the caller's loop: poll (events into input and screen), step the world, draw.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace plat {

class World;
class Log;
class DesktopControls;

struct WindowOptions {
    std::string title = "Holdout";
    int width = 1280, height = 720;
    // Draw without a desktop (SDL's offscreen video): tests, and pictures on machines without one.
    bool offscreen = false;
    std::string font; // a TrueType file; empty: the system's sans font when there is one
};

struct Pixels {
    int width = 0, height = 0;
    std::vector<uint8_t> rgba; // rows from the top, 4 bytes a pixel
    // The pixel at UI coordinates (from the bottom-left corner, y up); black outside.
    [[nodiscard]] std::array<uint8_t, 4> at_ui(int x, int y) const;
};

class Window {
public:
    static std::unique_ptr<Window> open(Log& log, const WindowOptions& options = {});
    ~Window();
    Window(const Window&) = delete;
    Window& operator=(const Window&) = delete;

    // Events since the last call into the world's input and screen, and this frame's axes. dt: real
    // seconds since the last frame. False once the player closed the window.
    bool poll(World& w, float dt);
    // Draws the scene and the UI and shows them. With `keep`, the frame is also kept for pixels().
    void draw(World& w, bool keep = false);
    [[nodiscard]] const Pixels& pixels() const;
    // Writes the kept frame as a PNG; false, with a log line, when it cannot.
    bool save_png(const std::string& path) const;

    // What a click or a touch at a UI point (pixels, y up) does to what was drawn last: presses the
    // topmost button there, starts typing into an input field, or takes a mobile pad. True when
    // something took it; otherwise the press is the game's pointer.
    bool press_at(World& w, float x, float y);

    // Mobile mode: the on-screen move stick and look pad are drawn and work with mouse or touch.
    void set_mobile_mode(bool on);
    [[nodiscard]] DesktopControls& controls();
    // The UI's font has a glyph of its own for every character of a text (UTF-8).
    [[nodiscard]] bool font_draws(std::string_view utf8) const;
    // Draw calls of the last scene pass (instancing keeps this flat as objects are added).
    [[nodiscard]] int scene_draw_calls() const;

private:
    struct Impl; // window.cpp
    explicit Window(std::unique_ptr<Impl> impl);
    [[nodiscard]] Log& impl_log() const;
    std::unique_ptr<Impl> impl_;
};

} // namespace plat
