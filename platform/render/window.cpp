// The window's life and its events. SDL picks the video driver; when it finds no desktop (only its
// offscreen or dummy drivers) and offscreen drawing was not asked for, there is no window. Focus
// loss, Escape and minimising free the cursor and release every held input; the game keeps running.
#include "platform/render/window.h"

#include "platform/core/log.h"
#include "platform/core/world.h"
#include "platform/input/desktop_controls.h"
#include "platform/input/input.h"
#include "platform/render/detail/render_impl.h"
#include "platform/render/screen.h"
#include "platform/ui/widgets.h"

#include <dlfcn.h>
#include <link.h>

#include <algorithm>
#include <string_view>

namespace plat {

int key_from_sdl(SDL_Keycode k); // window_input.cpp
bool pad_event(const SDL_Event& e, Input& in, DesktopControls& c, Log& log,
               std::vector<SDL_GameController*>& pads);

namespace {
// The GL driver's libraries stay loaded for the life of the process once a context was made: a
// second window needs them again, and leak reports can then name the driver they come from.
void pin_loaded_libraries() {
    dl_iterate_phdr(
        [](dl_phdr_info* info, size_t, void*) {
            if (info->dlpi_name && info->dlpi_name[0])
                dlopen(info->dlpi_name, RTLD_NOW | RTLD_NOLOAD | RTLD_NODELETE);
            return 0;
        },
        nullptr);
}
} // namespace

struct Window::Impl {
    Log& log;
    SDL_Window* window = nullptr;
    SDL_GLContext context = nullptr;
    std::unique_ptr<SceneRenderer> scene;
    std::unique_ptr<UiRenderer> ui;
    DesktopControls controls;
    std::vector<SDL_GameController*> pads;
    Pixels kept;
    bool released = false; // the player freed the cursor (Escape, focus loss) until the next click
    bool focused = true;
    bool mobile = false;
    bool pad_subsystem = false;
    int width = 0, height = 0; // pixels
    float pixels_per_point = 1;
    // Mobile mode: the move stick's drag and the look drag, by pointer (mouse = -1, else finger id).
    long move_pointer = -2, look_pointer = -2;
    Vec2 look_last;
    Vec2 stick_now; // the move stick's deflection, for drawing its knob
    // The input field being typed into; keys go to it, not to the game, until Enter or a click away.
    Text* editing = nullptr;
    std::weak_ptr<Life> editing_life;
    // The on-screen buttons of mobile mode, placed from the bottom-right corner; a key, or a pointer
    // button as -1 - index; and the pointer holding each.
    struct Pad {
        Vec2 from_corner;
        float radius;
        const char* label;
        int code;
        long held_by = -2;
    };
    std::vector<Pad> pad_buttons{{{120, 140}, 62, "fire", -1},         {{255, 90}, 42, "aim", -2},
                                 {{110, 285}, 40, "roll", key::space}, {{235, 225}, 40, "jump", key::c},
                                 {{370, 70}, 36, "reload", key::r},    {{110, 410}, 36, "use", key::e}};

    explicit Impl(Log& l) : log(l) {}
    ~Impl() {
        ui.reset();
        scene.reset();
        for (SDL_GameController* p : pads) SDL_GameControllerClose(p);
        if (context) SDL_GL_DeleteContext(context);
        if (window) SDL_DestroyWindow(window);
        // Video stays up for the life of the process: its drivers are loaded once, not per window.
        if (pad_subsystem) SDL_QuitSubSystem(SDL_INIT_GAMECONTROLLER);
    }

    [[nodiscard]] Vec2 stick_center() const { return {150, 150}; }
    [[nodiscard]] float stick_radius() const { return 90; }
    // Window points (mouse events) to UI pixels: a high-density display has more pixels than points.
    [[nodiscard]] Vec2 to_ui(float x, float y) const {
        return {x * pixels_per_point, static_cast<float>(height) - y * pixels_per_point};
    }
    [[nodiscard]] Vec2 pad_center(const Pad& p) const {
        return {static_cast<float>(width) - p.from_corner.x, p.from_corner.y};
    }

    void press_pad(Input& in, Pad& p, long pointer, bool down) {
        p.held_by = down ? pointer : -2;
        if (p.code >= 0)
            controls.key(in, p.code, down);
        else
            controls.mouse_button(in, -1 - p.code, down);
    }

    // The level's touch controls, when it has them, say when the pads show (only in play).
    [[nodiscard]] bool pads_shown(World& w) const {
        if (!mobile) return false;
        const SceneObject* t = w.find("touch_controls");
        const Canvas* c = t ? t->get<Canvas>() : nullptr;
        return !c || (c->enabled() && t->active_in_hierarchy());
    }

    void refresh_size(World& w) {
        SDL_GL_GetDrawableSize(window, &width, &height);
        width = std::max(width, 1), height = std::max(height, 1);
        int points_w = 0, points_h = 0;
        SDL_GetWindowSize(window, &points_w, &points_h);
        pixels_per_point = points_w > 0 ? static_cast<float>(width) / static_cast<float>(points_w) : 1.0f;
        w.service<Screen>().set_size(width, height);
    }

    void release(World& w) {
        released = true;
        controls.release_all(w.service<Input>());
        move_pointer = look_pointer = -2;
        for (Pad& p : pad_buttons) p.held_by = -2;
    }

    [[nodiscard]] Text* field() const { return editing_life.expired() ? nullptr : editing; }

    void end_editing() {
        if (editing) SDL_StopTextInput();
        editing = nullptr;
        editing_life.reset();
    }

    // A press at a UI point: a button click, an input field, a mobile pad, or the game's pointer.
    // True when taken.
    bool press_ui(World& w, Vec2 p, long pointer) {
        const UiRenderer::Target t = ui ? ui->target_at(p) : UiRenderer::Target{};
        if (t.field != field()) end_editing();
        if (t.field) {
            if (!field()) SDL_StartTextInput();
            editing = t.field;
            editing_life = t.life;
            return true;
        }
        if (t.button) {
            World::Scope scope(w);
            t.button->press();
            return true;
        }
        if (!pads_shown(w)) return false;
        Input& in = w.service<Input>();
        for (Pad& pad : pad_buttons)
            if ((p - pad_center(pad)).length() <= pad.radius) {
                press_pad(in, pad, pointer, true);
                return true;
            }
        const Vec2 d = p - stick_center();
        if (d.length() <= stick_radius() * 1.3f) {
            move_pointer = pointer;
            drag_ui(p, pointer);
            return true;
        }
        if (p.x > static_cast<float>(width) / 2) {
            look_pointer = pointer;
            look_last = p;
            return true;
        }
        return false;
    }

    void drag_ui(Vec2 p, long pointer) {
        if (pointer == move_pointer) {
            Vec2 d = (p - stick_center()) * (1 / stick_radius());
            if (d.length() > 1) d = d * (1 / d.length());
            stick_now = d;
            controls.touch_move(d);
        } else if (pointer == look_pointer) {
            controls.touch_look(p.x - look_last.x, -(p.y - look_last.y));
            look_last = p;
        }
    }

    // True when the pointer was holding a pad or a drag.
    bool lift_ui(World& w, long pointer) {
        bool took = pointer == move_pointer || pointer == look_pointer;
        for (Pad& pad : pad_buttons)
            if (pad.held_by == pointer) {
                press_pad(w.service<Input>(), pad, pointer, false);
                took = true;
            }
        if (pointer == move_pointer) {
            move_pointer = -2;
            stick_now = {};
            controls.touch_move({});
        }
        if (pointer == look_pointer) look_pointer = -2;
        return took;
    }

    void event(World& w, const SDL_Event& e, bool& open) {
        Input& in = w.service<Input>();
        if (ui) ui->event(e);
        switch (e.type) {
        case SDL_QUIT:
            open = false;
            break;
        case SDL_WINDOWEVENT:
            switch (e.window.event) {
            case SDL_WINDOWEVENT_SIZE_CHANGED:
            case SDL_WINDOWEVENT_RESIZED:
                refresh_size(w);
                break;
            case SDL_WINDOWEVENT_FOCUS_LOST:
            case SDL_WINDOWEVENT_MINIMIZED:
                focused = false;
                release(w);
                break;
            case SDL_WINDOWEVENT_FOCUS_GAINED:
                focused = true;
                break;
            default:
                break;
            }
            break;
        case SDL_TEXTINPUT:
            if (Text* f = field(); f && f->text.size() < 64) f->text += e.text.text;
            break;
        case SDL_KEYDOWN:
        case SDL_KEYUP: {
            const bool down = e.type == SDL_KEYDOWN;
            if (Text* f = field()) {
                if (down && e.key.keysym.sym == SDLK_BACKSPACE && !f->text.empty()) {
                    // One character back, not one byte: skip UTF-8 continuation bytes.
                    size_t n = f->text.size() - 1;
                    while (n > 0 && (static_cast<unsigned char>(f->text[n]) & 0xC0) == 0x80) --n;
                    f->text.erase(n);
                }
                if (down && (e.key.keysym.sym == SDLK_RETURN || e.key.keysym.sym == SDLK_ESCAPE))
                    end_editing();
                if (down) break; // releases still reach the game, so no key stays held
            }
            if (down && e.key.keysym.sym == SDLK_F11) {
                const bool full = SDL_GetWindowFlags(window) & SDL_WINDOW_FULLSCREEN_DESKTOP;
                SDL_SetWindowFullscreen(window, full ? 0 : SDL_WINDOW_FULLSCREEN_DESKTOP);
                break;
            }
            if (down && e.key.keysym.sym == SDLK_ESCAPE && !e.key.repeat) released = !released;
            const int code = key_from_sdl(e.key.keysym.sym);
            if (code >= 0) controls.key(in, code, down);
            break;
        }
        case SDL_MOUSEMOTION:
            if (e.motion.which == SDL_TOUCH_MOUSEID) break;
            controls.mouse_motion(static_cast<float>(e.motion.xrel), static_cast<float>(e.motion.yrel));
            if (mobile) drag_ui(to_ui(static_cast<float>(e.motion.x), static_cast<float>(e.motion.y)), -1);
            break;
        case SDL_MOUSEBUTTONDOWN:
        case SDL_MOUSEBUTTONUP: {
            if (e.button.which == SDL_TOUCH_MOUSEID) break; // fingers come as their own events
            const int index = e.button.button == SDL_BUTTON_LEFT     ? 0
                              : e.button.button == SDL_BUTTON_RIGHT  ? 1
                              : e.button.button == SDL_BUTTON_MIDDLE ? 2
                                                                     : -1;
            const bool down = e.type == SDL_MOUSEBUTTONDOWN;
            if (down && released && !mobile && !SDL_GetRelativeMouseMode()) {
                const Vec2 p = to_ui(static_cast<float>(e.button.x), static_cast<float>(e.button.y));
                if (ui && (ui->target_at(p).button || ui->target_at(p).field)) {
                    press_ui(w, p, -1);
                    break;
                }
                released = false; // a click into the window takes the cursor back
                break;
            }
            if (down && !SDL_GetRelativeMouseMode() && index == 0 &&
                press_ui(w, to_ui(static_cast<float>(e.button.x), static_cast<float>(e.button.y)), -1))
                break;
            if (!down && index == 0 && mobile && lift_ui(w, -1)) break;
            if (index >= 0) controls.mouse_button(in, index, down);
            break;
        }
        case SDL_FINGERDOWN:
        case SDL_FINGERUP:
        case SDL_FINGERMOTION: {
            const Vec2 p =
                Vec2{e.tfinger.x * static_cast<float>(width), (1 - e.tfinger.y) * static_cast<float>(height)};
            const long id = static_cast<long>(e.tfinger.fingerId);
            if (e.type == SDL_FINGERDOWN) {
                if (!press_ui(w, p, id)) controls.mouse_button(in, 0, true);
            } else if (e.type == SDL_FINGERMOTION) {
                drag_ui(p, id);
            } else if (!lift_ui(w, id)) {
                controls.mouse_button(in, 0, false);
            }
            break;
        }
        default:
            if (pad_subsystem) pad_event(e, in, controls, log, pads);
            if (e.type == SDL_CONTROLLERBUTTONDOWN && e.cbutton.button == SDL_CONTROLLER_BUTTON_START)
                released = !released; // as Escape on the keyboard
            break;
        }
    }
};

std::unique_ptr<Window> Window::open(Log& log, const WindowOptions& o) {
    if (o.offscreen) SDL_SetHint(SDL_HINT_VIDEODRIVER, "offscreen");
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
        log.write(std::string("window: no video: ") + SDL_GetError() + "; playing headless");
        return nullptr;
    }
    auto impl = std::make_unique<Impl>(log);
    const std::string_view driver = SDL_GetCurrentVideoDriver() ? SDL_GetCurrentVideoDriver() : "";
    if (!o.offscreen && (driver == "offscreen" || driver == "dummy" || driver.empty())) {
        log.write("window: no display; playing headless");
        return nullptr;
    }
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
    SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
    SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 24);
    const Uint32 flags = SDL_WINDOW_OPENGL | SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI;
    impl->window = SDL_CreateWindow(o.title.c_str(), SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED,
                                    std::max(o.width, 1), std::max(o.height, 1), flags);
    if (!impl->window) {
        log.write(std::string("window: cannot open one: ") + SDL_GetError() + "; playing headless");
        return nullptr;
    }
    impl->context = SDL_GL_CreateContext(impl->window);
    if (!impl->context) {
        log.write(std::string("window: no OpenGL 3.3 context: ") + SDL_GetError() + "; playing headless");
        return nullptr;
    }
    SDL_GL_MakeCurrent(impl->window, impl->context);
    pin_loaded_libraries();
    SDL_GL_SetSwapInterval(0); // the game loop paces frames to the target frame rate
    impl->scene = std::make_unique<SceneRenderer>(log);
    if (!impl->scene->ready()) {
        log.write("window: the scene shaders are not usable; playing headless");
        return nullptr;
    }
    impl->ui = std::make_unique<UiRenderer>(impl->window, impl->context, o.font, log);
    if (SDL_InitSubSystem(SDL_INIT_GAMECONTROLLER) == 0)
        impl->pad_subsystem = true;
    else
        log.write(std::string("window: no game controllers: ") + SDL_GetError() +
                  "; keyboard and mouse only");
    log.write(std::string("window: ") + driver.data() + ", " +
              reinterpret_cast<const char*>(glGetString(GL_RENDERER)));
    return std::unique_ptr<Window>(new Window(std::move(impl)));
}

Window::Window(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
Window::~Window() = default;

Log& Window::impl_log() const {
    return impl_->log;
}

bool Window::poll(World& w, float dt) {
    Impl& m = *impl_;
    if (m.width == 0) m.refresh_size(w);
    bool open = true;
    SDL_Event e;
    while (SDL_PollEvent(&e)) m.event(w, e, open);
    Screen& screen = w.service<Screen>();
    const bool lock = screen.cursor_locked() && !m.released && m.focused && !m.mobile;
    if (static_cast<bool>(SDL_GetRelativeMouseMode()) != lock)
        SDL_SetRelativeMouseMode(lock ? SDL_TRUE : SDL_FALSE);
    if (!lock) SDL_ShowCursor(screen.cursor_visible() || m.released || m.mobile ? SDL_ENABLE : SDL_DISABLE);
    m.controls.feed(w.service<Input>(), lock, dt);
    return open;
}

void Window::draw(World& w, bool keep) {
    Impl& m = *impl_;
    World::Scope scope(w);
    if (m.width == 0) m.refresh_size(w);
    if ((SDL_GetWindowFlags(m.window) & SDL_WINDOW_MINIMIZED) && !keep) return;
    m.scene->draw(w, m.width, m.height);
    std::vector<UiRenderer::Circle> pads;
    if (m.pads_shown(w)) {
        const Vec2 c = m.stick_center();
        pads.push_back({c, m.stick_radius(), {1, 1, 1, 0.15f}, ""});
        pads.push_back({c + m.stick_now * m.stick_radius(), 30, {1, 1, 1, 0.35f}, "move"});
        for (const Impl::Pad& p : m.pad_buttons)
            pads.push_back({m.pad_center(p), p.radius, {1, 1, 1, p.held_by != -2 ? 0.45f : 0.18f}, p.label});
    }
    m.ui->draw(w, m.width, m.height, pads, m.field());
    if (keep) {
        m.kept.width = m.width, m.kept.height = m.height;
        read_framebuffer(m.width, m.height, m.kept.rgba);
    }
    SDL_GL_SwapWindow(m.window);
}

bool Window::press_at(World& w, float x, float y) {
    return impl_->press_ui(w, {x, y}, -1);
}

const Pixels& Window::pixels() const {
    return impl_->kept;
}

void Window::set_mobile_mode(bool on) {
    impl_->mobile = on;
}

DesktopControls& Window::controls() {
    return impl_->controls;
}

bool Window::font_draws(std::string_view utf8) const {
    return impl_->ui && impl_->ui->draws(utf8);
}

int Window::scene_draw_calls() const {
    return impl_->scene->draw_calls();
}

} // namespace plat
