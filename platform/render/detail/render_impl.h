// Private to platform/render: the libraries (SDL, OpenGL, Dear ImGui) and the pieces of the window
// that use them. Nothing outside platform/render includes this.
#pragma once

#define GL_GLEXT_PROTOTYPES 1
#include <GL/glcorearb.h>
#include <SDL.h>

#include "platform/core/math.h"
#include "platform/render/draw_list.h"

#include <array>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace plat {

class World;
class Log;
class DesktopControls;

// Column-major, as GL reads it.
struct Mat4 {
    std::array<float, 16> m{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    float& at(int row, int col) { return m[static_cast<size_t>(col * 4 + row)]; }
    [[nodiscard]] float at(int row, int col) const { return m[static_cast<size_t>(col * 4 + row)]; }
};
[[nodiscard]] Mat4 operator*(const Mat4& a, const Mat4& b);
// Translation, then rotation, then scale: where a unit shape lands.
[[nodiscard]] Mat4 trs(Vec3 t, Quat r, Vec3 s);

// The scene from the main camera: instanced boxes, spheres and capsules, and meshes, lit by the sun.
class SceneRenderer {
public:
    explicit SceneRenderer(Log& log);
    ~SceneRenderer();
    SceneRenderer(const SceneRenderer&) = delete;
    SceneRenderer& operator=(const SceneRenderer&) = delete;
    [[nodiscard]] bool ready() const { return program_ != 0; }
    // Draws into the current framebuffer of width x height pixels.
    void draw(World& w, int width, int height);
    // Draw calls of the last frame (one per shape kind in use, plus one per mesh).
    [[nodiscard]] int draw_calls() const { return draw_calls_; }

private:
    struct Shape {
        GLuint vao = 0, vbo = 0, ibo = 0;
        GLsizei count = 0;
    };
    struct Mesh {
        Shape shape;
        std::weak_ptr<Life> owner;
        std::array<float, 4> key{};
        size_t vertex_count = 0, index_count = 0;
        long used = 0;
    };
    struct Instance {
        std::array<float, 16> model;
        std::array<float, 4> color;
        std::array<float, 4> extra; // x: capsule half segment (unit radius); y: unlit
    };
    void build_shapes();
    Shape make_shape(const std::vector<float>& verts, const std::vector<unsigned>& idx);
    void attach_instances(const Shape& s);
    Mesh& mesh_for(const DrawItem& d);
    void draw_instances(const Shape& s, const std::vector<Instance>& inst);
    static void free_shape(Shape& s);

    GLuint program_ = 0;
    GLint u_view_proj_ = -1, u_light_ = -1, u_eye_ = -1, u_fog_ = -1;
    GLuint instance_vbo_ = 0;
    Shape box_, sphere_, capsule_;
    std::map<const void*, Mesh> meshes_;
    std::vector<DrawItem> items_;
    std::vector<Instance> boxes_, spheres_, capsules_, one_;
    long frame_ = 0;
    int draw_calls_ = 0;
};

// The UI widgets and the overlay, drawn with Dear ImGui over the scene.
class Button;
class Text;
class UiRenderer {
public:
    UiRenderer(SDL_Window* window, SDL_GLContext context, const std::string& font, Log& log);
    ~UiRenderer();
    UiRenderer(const UiRenderer&) = delete;
    UiRenderer& operator=(const UiRenderer&) = delete;
    void event(const SDL_Event& e);
    // What was drawn last frame at a UI point (pixels, y up): the topmost button or input field.
    struct Target {
        Button* button = nullptr;
        Text* field = nullptr;
        std::weak_ptr<Life> life;
    };
    [[nodiscard]] Target target_at(Vec2 p) const;
    // Extra shapes of the window's own (the mobile pads): circles in UI pixels.
    struct Circle {
        Vec2 center;
        float radius = 0;
        Color color;
        std::string label;
    };
    // `editing`: the input field being typed into, drawn with a caret.
    void draw(World& w, int width, int height, const std::vector<Circle>& pads, const Text* editing);
    // The font has a glyph of its own for every character of the text.
    [[nodiscard]] bool draws(std::string_view utf8) const;

private:
    struct Hit {
        Vec2 center, size;
        Target target;
    };
    std::vector<Hit> hits_;
    void* font_ = nullptr; // ImFont
};

// Reads the current framebuffer, rows top to bottom, RGBA.
void read_framebuffer(int width, int height, std::vector<unsigned char>& rgba);

} // namespace plat
