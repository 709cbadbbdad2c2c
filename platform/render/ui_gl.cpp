// The UI pass: every shown widget in scene order (parents under their children), then the overlay's
// pictures, then the window's own pads, all through one ImGui draw list over the whole screen.
// Widgets are placed by ui_box (UI pixels, y up); ImGui counts y down, so y flips here only.
#include "platform/core/log.h"
#include "platform/core/world.h"
#include "platform/render/detail/render_impl.h"
#include "platform/ui/layout.h"
#include "platform/ui/overlay.h"
#include "platform/ui/widgets.h"

#include <backends/imgui_impl_opengl3.h>
#include <backends/imgui_impl_sdl.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <functional>

namespace plat {

namespace {
const char* const default_fonts[] = {"/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf",
                                     "/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf"};
constexpr float base_font_size = 22;
// Every character the game writes: Latin with its accents, punctuation, arrows, the mathematical
// signs (the status panel's "\u221e") and the geometric shapes.
constexpr ImWchar glyph_ranges[] = {0x0020, 0x024F, 0x2000, 0x206F, 0x2190, 0x21FF,
                                    0x2200, 0x22FF, 0x25A0, 0x25FF, 0};

ImU32 to_imgui(Color c) {
    auto byte = [](float v) {
        // NaN and infinities become 0 before the clamp, because converting a NaN to int is
        // undefined. The fraction is cut off, so 0.5 gives 127.
        return static_cast<int>(std::clamp(std::isfinite(v) ? v : 0.0f, 0.0f, 1.0f) * 255);
    };
    return IM_COL32(byte(c.r), byte(c.g), byte(c.b), byte(c.a));
}

// A steady colour for a picture name, so the same picture always looks the same.
Color picture_color(const std::string& name) {
    const size_t h = std::hash<std::string>{}(name);
    // Each channel takes its own byte of the hash and maps it to 0.4..1, so no picture comes out
    // too dark to see: byte 0 gives 0.4, byte 255 gives 1.
    return {0.4f + 0.6f * static_cast<float>(h & 255) / 255,
            0.4f + 0.6f * static_cast<float>((h >> 8) & 255) / 255,
            0.4f + 0.6f * static_cast<float>((h >> 16) & 255) / 255, 1};
}

bool exists(const std::string& path) {
    return std::ifstream(path).good();
}

// Drawing helpers for one frame. The list and font are borrowed from ImGui, and height is the
// screen's, needed to turn y-up boxes into y-down corners.
struct Painter {
    ImDrawList* list;
    ImFont* font;
    float height;

    [[nodiscard]] ImVec2 top_left(const UiBox& b) const {
        // The top edge is the larger y in UI space. On a 720 high screen, a box centred at y 100
        // and 40 high has its top at 720 - 120 = 600.
        return {b.centre.x - b.size.x / 2, height - (b.centre.y + b.size.y / 2)};
    }
    [[nodiscard]] ImVec2 bottom_right(const UiBox& b) const {
        return {b.centre.x + b.size.x / 2, height - (b.centre.y - b.size.y / 2)};
    }

    void image(const Image& im, const UiBox& b) const {
        if (b.size.x <= 0 || b.size.y <= 0) return;
        const ImVec2 a = top_left(b), z = bottom_right(b);
        const float fill = im.fill_amount();
        if (fill <= 0) return;
        // A partly filled image is cut from the right, as in a progress bar: a fill of 0.25 on a
        // 200 pixel wide box paints the left 50.
        list->AddRectFilled(a, {a.x + (z.x - a.x) * fill, z.y}, to_imgui(im.color));
    }

    void text(const Text& t, const UiBox& b, bool caret) const {
        if (t.text.empty() && !caret) return;
        // The letter size follows the box height: a 50 pixel box gives 30 pixel text, within
        // 12..48. A box without height gets the base size.
        float size = b.size.y > 0 ? std::clamp(b.size.y * 0.6f, 12.0f, 48.0f) : base_font_size;
        ImVec2 extent = font->CalcTextSizeA(size, 1e9f, 0, t.text.c_str());
        if (b.size.x > 0 && extent.x > b.size.x && extent.x > 0) {
            // Text too wide for its box shrinks in proportion: 400 pixels of text at size 30 in a
            // 200 pixel box drops to 15. It stops at 9, so a very long text can still stick out.
            // The extent is measured again because centring and the caret depend on it.
            size = std::max(9.0f, size * b.size.x / extent.x);
            extent = font->CalcTextSizeA(size, 1e9f, 0, t.text.c_str());
        }
        const ImVec2 at{b.centre.x - extent.x / 2, height - b.centre.y - extent.y / 2};
        // A dark edge keeps text readable over the bright level.
        list->AddText(font, size, {at.x + 1, at.y + 1}, IM_COL32(0, 0, 0, 160), t.text.c_str());
        list->AddText(font, size, at, to_imgui(t.color), t.text.c_str());
        // The caret blinks: half a second on, half a second off.
        if (caret && static_cast<int>(ImGui::GetTime() * 2) % 2 == 0)
            list->AddLine({at.x + extent.x + 2, at.y}, {at.x + extent.x + 2, at.y + size}, to_imgui(t.color),
                          2);
    }
};
} // namespace

UiRenderer::UiRenderer(SDL_Window* window, SDL_GLContext context, const std::string& font, Log& log) {
    IMGUI_CHECKVERSION();
    ImGui::CreateContext();
    ImGuiIO& io = ImGui::GetIO();
    io.IniFilename = nullptr;
    io.LogFilename = nullptr;
    io.ConfigFlags |= ImGuiConfigFlags_NoMouseCursorChange; // the window shows and hides the cursor
    std::string path = font;
    if (path.empty())
        for (const char* f : default_fonts)
            if (exists(f)) {
                path = f;
                break;
            }
    ImFont* f = nullptr;
    if (!path.empty() && exists(path))
        f = io.Fonts->AddFontFromFileTTF(path.c_str(), base_font_size, nullptr, glyph_ranges);
    if (!f) {
        if (!path.empty())
            log.write("render: the font " + path + " could not be read; using the built-in one");
        ImFontConfig cfg;
        cfg.SizePixels = base_font_size;
        f = io.Fonts->AddFontDefault(&cfg);
    }
    font_ = f;
    ImGui_ImplSDL2_InitForOpenGL(window, context);
    ImGui_ImplOpenGL3_Init("#version 330 core");
}

bool UiRenderer::draws(std::string_view utf8) const {
    const auto* f = static_cast<const ImFont*>(font_);
    const char* at = utf8.data();
    const char* const end = at + utf8.size();
    while (at < end) {
        unsigned int c = 0;
        const int n = ImTextCharFromUtf8(&c, at, end);
        if (n <= 0 || c == IM_UNICODE_CODEPOINT_INVALID) return false;
        at += n;
        if (c >= 0x20 && !f->FindGlyphNoFallback(static_cast<ImWchar>(c))) return false;
    }
    return true;
}

// Backends go before the ImGui context they live in. The GL context must still be there, which is
// why the window resets its UI renderer before deleting it.
UiRenderer::~UiRenderer() {
    ImGui_ImplOpenGL3_Shutdown();
    ImGui_ImplSDL2_Shutdown();
    ImGui::DestroyContext();
}

void UiRenderer::event(const SDL_Event& e) {
    ImGui_ImplSDL2_ProcessEvent(&e);
}

UiRenderer::Target UiRenderer::target_at(Vec2 p) const {
    // Searched backwards, since what was drawn last lies on top. The boxes are those of the last
    // draw, so a widget destroyed since then is skipped by its expired life before its pointer is
    // handed out.
    for (auto it = hits_.rbegin(); it != hits_.rend(); ++it) {
        if (it->target.life.expired()) continue;
        if (ui_inside(UiBox{it->center, it->size}, p)) return it->target;
    }
    return {};
}

void UiRenderer::draw(World& w, int /*width*/, int height, const std::vector<Circle>& pads,
                      const Text* editing) {
    // Both backends start their frame before ImGui::NewFrame, which reads the display size and
    // time they set.
    ImGui_ImplOpenGL3_NewFrame();
    ImGui_ImplSDL2_NewFrame();
    ImGui::NewFrame();
    const Painter paint{ImGui::GetBackgroundDrawList(), static_cast<ImFont*>(font_),
                        static_cast<float>(height)};
    // The hit list is rebuilt with each draw, so clicks match what is on screen.
    hits_.clear();

    // Depth first from the roots: a parent's panel lies under its children's text.
    std::function<void(const SceneObject&)> visit = [&](const SceneObject& o) {
        // An inactive or destroyed object hides its whole subtree. One that merely fails ui_shown
        // skips its own widgets, and its children are still visited.
        if (!o.active_self() || o.is_destroyed()) return;
        const bool shown = ui_shown(o);
        if (shown) {
            const Image* im = o.get<Image>();
            Text* t = o.get<Text>();
            Button* b = o.get<Button>();
            Text* field = t && t->enabled() && t->editable ? t : nullptr;
            if ((im && im->enabled()) || (t && t->enabled()) || (b && b->enabled())) {
                const UiBox box = ui_box(o);
                if (field && box.size.x > 0 && box.size.y > 0) {
                    paint.list->AddRectFilled(paint.top_left(box), paint.bottom_right(box),
                                              IM_COL32(10, 10, 15, 170), 4);
                    paint.list->AddRect(paint.top_left(box), paint.bottom_right(box),
                                        field == editing ? IM_COL32(255, 220, 90, 255)
                                                         : IM_COL32(200, 200, 200, 140),
                                        4, 0, 2);
                    // Hit boxes stay in UI pixels with y up, the space target_at is asked in. The
                    // field goes in before a button on the same object, so the button wins the
                    // click.
                    hits_.push_back({box.centre, box.size, {nullptr, field, field->life()}});
                }
                if (im && im->enabled()) {
                    paint.image(*im, box);
                } else if (b && b->enabled() && box.size.x > 0 && box.size.y > 0) {
                    // A button without a picture still looks pressable.
                    paint.list->AddRectFilled(
                        paint.top_left(box), paint.bottom_right(box),
                        b->interactable ? IM_COL32(20, 30, 45, 150) : IM_COL32(40, 40, 40, 90), 6);
                }
                // The first test matters: with nothing being edited, a plain text has a null field
                // that would equal the null editing and show a caret.
                if (t && t->enabled()) paint.text(*t, box, field && field == editing);
                // A button that is not interactable is drawn but takes no clicks.
                if (b && b->enabled() && b->interactable && box.size.x > 0 && box.size.y > 0)
                    hits_.push_back({box.centre, box.size, {b, nullptr, b->life()}});
            }
        }
        for (const SceneObject* c : o.children()) visit(*c);
    };
    for (const SceneObject* r : w.roots()) visit(*r);

    if (const Overlay* ov = w.find_service<Overlay>())
        for (const OverlayDraw& d : ov->draws()) {
            const Color c = picture_color(d.picture.name);
            // Overlay rectangles already count y down from the top, so they are not flipped.
            const ImVec2 a{d.rect.x, d.rect.y}, z{d.rect.x + d.rect.width, d.rect.y + d.rect.height};
            // A picture appears as a faint fill with a solid edge, in the colour of its name.
            paint.list->AddRectFilled(a, z, to_imgui({c.r, c.g, c.b, 0.35f}));
            paint.list->AddRect(a, z, to_imgui(c), 0, 0, 2);
        }

    for (const Circle& c : pads) {
        // Pad centres come in UI pixels, y up, and are flipped here.
        const ImVec2 at{c.center.x, paint.height - c.center.y};
        paint.list->AddCircleFilled(at, c.radius, to_imgui(c.color), 32);
        paint.list->AddCircle(at, c.radius, IM_COL32(255, 255, 255, 140), 32, 2);
        if (!c.label.empty()) {
            const ImVec2 e = paint.font->CalcTextSizeA(base_font_size * 0.8f, 1e9f, 0, c.label.c_str());
            paint.list->AddText(paint.font, base_font_size * 0.8f, {at.x - e.x / 2, at.y - e.y / 2},
                                IM_COL32(255, 255, 255, 220), c.label.c_str());
        }
    }

    // Ends the ImGui frame and turns the draw list into GL calls; the caller swaps the window's
    // buffers afterwards.
    ImGui::Render();
    ImGui_ImplOpenGL3_RenderDrawData(ImGui::GetDrawData());
}

} // namespace plat
