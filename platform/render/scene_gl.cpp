// The scene pass. Boxes, spheres and capsules are one unit shape each, drawn instanced (one draw
// call per shape kind however many objects use it); a capsule is a sphere whose two halves the
// vertex shader pulls apart. Meshes get a buffer of their own, rebuilt when their collider changes.
// The camera looks along +z with y up (the level's left-handed axes), so the projection maps +z
// depth into GL's clip space directly and faces are drawn from both sides.
#include "platform/core/log.h"
#include "platform/core/world.h"
#include "platform/render/camera.h"
#include "platform/render/detail/render_impl.h"

#include <cmath>
#include <cstddef>

namespace plat {

namespace {
// a_side of +1 or -1 moves a capsule's halves apart along y by i_extra.x before the model matrix
// scales them; on other shapes it is 0. i_model takes locations 3 to 6, one per column, so the
// colour starts at 7. The locations must match make_shape and attach_instances.
const char* const vertex_src = R"(#version 330 core
layout(location = 0) in vec3 a_pos;
layout(location = 1) in vec3 a_normal;
layout(location = 2) in float a_side;
layout(location = 3) in mat4 i_model;
layout(location = 7) in vec4 i_color;
layout(location = 8) in vec4 i_extra;
uniform mat4 u_view_proj;
out vec3 v_world;
out vec3 v_normal;
out vec4 v_color;
out float v_unlit;
void main() {
    vec4 world = i_model * vec4(a_pos + vec3(0.0, a_side * i_extra.x, 0.0), 1.0);
    v_world = world.xyz;
    v_normal = mat3(i_model) * a_normal;
    v_color = i_color;
    v_unlit = i_extra.y;
    gl_Position = u_view_proj * world;
}
)";

// The normal is normalized because the model's scale stretches it, and flipped towards the eye so
// a back face is lit too. Lit surfaces get a faint checker of 2-unit tiles; the 0.001 nudge keeps
// a face lying on a tile border, such as a floor at y = 0, from flickering between tiles. Unlit
// items still take fog: at density 0.006 and 100 units it covers 1 - exp(-0.6), about 45 percent.
const char* const fragment_src = R"(#version 330 core
in vec3 v_world;
in vec3 v_normal;
in vec4 v_color;
in float v_unlit;
uniform vec3 u_light;
uniform vec3 u_eye;
uniform vec4 u_fog;
out vec4 o_color;
void main() {
    vec3 n = normalize(v_normal);
    if (dot(n, u_eye - v_world) < 0.0) n = -n;
    vec3 c = v_color.rgb;
    if (v_unlit < 0.5) {
        float diffuse = max(dot(n, u_light), 0.0);
        float sky = 0.5 + 0.5 * n.y;
        vec3 tile = floor(v_world * 0.5 + 0.001);
        float checker = mod(tile.x + tile.y + tile.z, 2.0);
        c *= (0.3 + 0.2 * sky + 0.65 * diffuse) * (0.93 + 0.07 * checker);
    }
    float fog = 1.0 - exp(-length(u_eye - v_world) * u_fog.w);
    o_color = vec4(mix(c, u_fog.rgb, fog), v_color.a);
}
)";

constexpr float pi = 3.14159265358979f;
// Used for both the clear colour and the fog, so distant shapes fade into the background.
constexpr Color sky{0.56f, 0.7f, 0.84f};

GLuint compile(GLenum kind, const char* src, Log& log) {
    const GLuint s = glCreateShader(kind);
    glShaderSource(s, 1, &src, nullptr);
    glCompileShader(s);
    GLint ok = 0;
    glGetShaderiv(s, GL_COMPILE_STATUS, &ok);
    if (!ok) {
        char msg[1024] = {};
        glGetShaderInfoLog(s, sizeof msg, nullptr, msg);
        log.write(std::string("render: a shader did not compile: ") + msg);
        glDeleteShader(s);
        return 0;
    }
    return s;
}

// Seven floats per vertex: make_shape's stride and offsets, and the divisions by 7 that count
// vertices, rely on this layout.
void push_vertex(std::vector<float>& v, Vec3 p, Vec3 n, float side) {
    v.insert(v.end(), {p.x, p.y, p.z, n.x, n.y, n.z, side});
}

// Rings of a unit sphere from the top pole down; with `split` the equator is doubled and the top
// half marked +1, the bottom half -1, so a capsule can pull them apart.
void sphere_mesh(bool split, std::vector<float>& v, std::vector<unsigned>& idx) {
    const int rings = 16, segments = 24;
    int ring_count = 0;
    for (int r = 0; r <= rings; ++r) {
        // Ring 8 of 0..16 is the equator. With split it comes twice, at the same positions and
        // with horizontal normals, so the band between the copies has no area until the shader
        // stretches it into the cylinder wall.
        const int copies = split && r == rings / 2 ? 2 : 1;
        for (int c = 0; c < copies; ++c) {
            const float theta = pi * static_cast<float>(r) / rings;
            const float side = !split ? 0.0f : (r < rings / 2 || (r == rings / 2 && c == 0)) ? 1.0f : -1.0f;
            for (int s = 0; s <= segments; ++s) {
                const float phi = 2 * pi * static_cast<float>(s) / segments;
                const Vec3 p{std::sin(theta) * std::cos(phi), std::cos(theta),
                             std::sin(theta) * std::sin(phi)};
                push_vertex(v, p, p, side);
            }
            ++ring_count;
        }
    }
    const unsigned stride = segments + 1;
    // Bounded by ring_count, not rings, so the band between the doubled equator rings gets
    // triangles too: 17 bands for the capsule, 16 for the sphere.
    for (unsigned r = 0; r + 1 < static_cast<unsigned>(ring_count); ++r)
        for (unsigned s = 0; s < static_cast<unsigned>(segments); ++s) {
            const unsigned a = r * stride + s, b = a + stride;
            idx.insert(idx.end(), {a, b, a + 1, a + 1, b, b + 1});
        }
}

void box_mesh(std::vector<float>& v, std::vector<unsigned>& idx) {
    const Vec3 normals[6] = {{1, 0, 0}, {-1, 0, 0}, {0, 1, 0}, {0, -1, 0}, {0, 0, 1}, {0, 0, -1}};
    for (const Vec3 n : normals) {
        // u must not be parallel to n, or the cross product would be zero; hence x for the top and
        // bottom faces and y for the others.
        const Vec3 u = std::fabs(n.y) > 0.5f ? Vec3{1, 0, 0} : Vec3{0, 1, 0};
        const Vec3 w = cross(n, u);
        // Faces do not share corners, as each needs its own normal: 6 faces of 4 vertices, in a
        // cube of side 1 about the origin.
        const unsigned base = static_cast<unsigned>(v.size() / 7);
        for (const auto& [a, b] : {std::pair{-1, -1}, {1, -1}, {1, 1}, {-1, 1}})
            push_vertex(v, (n + u * static_cast<float>(a) + w * static_cast<float>(b)) * 0.5f, n, 0);
        idx.insert(idx.end(), {base, base + 1, base + 2, base, base + 2, base + 3});
    }
}

Mat4 rotation_matrix(Quat q) {
    Mat4 m;
    const Vec3 axes[3] = {q.rotate({1, 0, 0}), q.rotate({0, 1, 0}), q.rotate({0, 0, 1})};
    for (int c = 0; c < 3; ++c) {
        m.at(0, c) = axes[c].x;
        m.at(1, c) = axes[c].y;
        m.at(2, c) = axes[c].z;
    }
    return m;
}

Mat4 view_projection(const Camera& cam, float aspect) {
    const SceneObject& o = cam.object();
    const Mat4 r = rotation_matrix(o.rotation());
    Mat4 view; // the inverse of the camera's rotation and position
    const Vec3 p = o.position();
    for (int i = 0; i < 3; ++i) {
        // A rotation's transpose is its inverse, so rows and columns swap; the translation is the
        // camera's position turned by that inverse and negated.
        for (int j = 0; j < 3; ++j) view.at(i, j) = r.at(j, i);
        view.at(i, 3) = -(r.at(0, i) * p.x + r.at(1, i) * p.y + r.at(2, i) * p.z);
    }
    // The same limits as tan_half_fov in camera.cpp; if they differed, world_to_screen would not
    // agree with what is drawn.
    const float fov = std::isfinite(cam.field_of_view) ? std::clamp(cam.field_of_view, 1.0f, 179.0f) : 60.0f;
    const float f = 1 / std::tan(fov * 0.5f * deg2rad);
    const float n = std::isfinite(cam.near_clip) && cam.near_clip > 0 ? cam.near_clip : 0.3f;
    // A far plane not beyond the near one would make far - n zero or negative below.
    const float far = std::isfinite(cam.far_clip) && cam.far_clip > n ? cam.far_clip : n + 1000;
    Mat4 proj;
    // Mat4 starts as the identity, and a 1 left at (3, 3) would spoil the divide: w must be the
    // depth alone.
    proj.m.fill(0);
    proj.at(0, 0) = f / aspect;
    proj.at(1, 1) = f;
    // Depth n comes out as -n and depth far as far; divided by w, which is the depth, they land at
    // -1 and 1.
    proj.at(2, 2) = (far + n) / (far - n);
    proj.at(2, 3) = -2 * far * n / (far - n);
    proj.at(3, 2) = 1;
    return proj * view;
}
} // namespace

Mat4 operator*(const Mat4& a, const Mat4& b) {
    Mat4 r;
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j) {
            float s = 0;
            for (int k = 0; k < 4; ++k) s += a.at(i, k) * b.at(k, j);
            r.at(i, j) = s;
        }
    return r;
}

Mat4 trs(Vec3 t, Quat q, Vec3 s) {
    Mat4 m = rotation_matrix(q);
    const float k[3] = {s.x, s.y, s.z};
    // Scaling the columns puts the scale before the turn, so it acts along the shape's own axes.
    for (int c = 0; c < 3; ++c)
        for (int r = 0; r < 3; ++r) m.at(r, c) *= k[c];
    m.at(0, 3) = t.x;
    m.at(1, 3) = t.y;
    m.at(2, 3) = t.z;
    return m;
}

// A failed compile or link leaves program_ at 0: ready() is then false and draw() only clears the
// screen.
SceneRenderer::SceneRenderer(Log& log) {
    const GLuint vs = compile(GL_VERTEX_SHADER, vertex_src, log);
    const GLuint fs = compile(GL_FRAGMENT_SHADER, fragment_src, log);
    if (vs && fs) {
        program_ = glCreateProgram();
        glAttachShader(program_, vs);
        glAttachShader(program_, fs);
        glLinkProgram(program_);
        GLint ok = 0;
        glGetProgramiv(program_, GL_LINK_STATUS, &ok);
        if (!ok) {
            log.write("render: the scene shaders did not link");
            glDeleteProgram(program_);
            program_ = 0;
        }
    }
    if (vs) glDeleteShader(vs);
    if (fs) glDeleteShader(fs);
    if (!program_) return;
    u_view_proj_ = glGetUniformLocation(program_, "u_view_proj");
    u_light_ = glGetUniformLocation(program_, "u_light");
    u_eye_ = glGetUniformLocation(program_, "u_eye");
    u_fog_ = glGetUniformLocation(program_, "u_fog");
    // Must come before build_shapes, because attach_instances ties this buffer to each vertex
    // array it sets up.
    glGenBuffers(1, &instance_vbo_);
    build_shapes();
}

// Deleting GL objects needs their context current, so the renderer has to go before the context
// does.
SceneRenderer::~SceneRenderer() {
    for (Shape* s : {&box_, &sphere_, &capsule_}) free_shape(*s);
    for (auto& [k, m] : meshes_) free_shape(m.shape);
    if (instance_vbo_) glDeleteBuffers(1, &instance_vbo_);
    if (program_) glDeleteProgram(program_);
}

void SceneRenderer::free_shape(Shape& s) {
    if (s.vao) glDeleteVertexArrays(1, &s.vao);
    if (s.vbo) glDeleteBuffers(1, &s.vbo);
    if (s.ibo) glDeleteBuffers(1, &s.ibo);
    s = {};
}

void SceneRenderer::build_shapes() {
    std::vector<float> v;
    std::vector<unsigned> i;
    box_mesh(v, i);
    box_ = make_shape(v, i);
    v.clear(), i.clear();
    sphere_mesh(false, v, i);
    sphere_ = make_shape(v, i);
    v.clear(), i.clear();
    sphere_mesh(true, v, i);
    capsule_ = make_shape(v, i);
}

SceneRenderer::Shape SceneRenderer::make_shape(const std::vector<float>& verts,
                                               const std::vector<unsigned>& idx) {
    Shape s;
    glGenVertexArrays(1, &s.vao);
    // The vertex array records the attribute pointers and the index buffer set below, so
    // draw_instances has only to bind it.
    glBindVertexArray(s.vao);
    glGenBuffers(1, &s.vbo);
    glBindBuffer(GL_ARRAY_BUFFER, s.vbo);
    glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(verts.size() * sizeof(float)), verts.data(),
                 GL_STATIC_DRAW);
    const GLsizei stride = 7 * sizeof(float);
    glEnableVertexAttribArray(0);
    glVertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, stride, nullptr);
    glEnableVertexAttribArray(1);
    glVertexAttribPointer(1, 3, GL_FLOAT, GL_FALSE, stride, reinterpret_cast<void*>(3 * sizeof(float)));
    glEnableVertexAttribArray(2);
    glVertexAttribPointer(2, 1, GL_FLOAT, GL_FALSE, stride, reinterpret_cast<void*>(6 * sizeof(float)));
    glGenBuffers(1, &s.ibo);
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, s.ibo);
    glBufferData(GL_ELEMENT_ARRAY_BUFFER, static_cast<GLsizeiptr>(idx.size() * sizeof(unsigned)), idx.data(),
                 GL_STATIC_DRAW);
    s.count = static_cast<GLsizei>(idx.size());
    attach_instances(s);
    glBindVertexArray(0);
    return s;
}

void SceneRenderer::attach_instances(const Shape&) {
    // glVertexAttribPointer captures the buffer bound at the time of the call. draw_instances
    // refills this same buffer rather than making a new one, so the pointers stay valid.
    glBindBuffer(GL_ARRAY_BUFFER, instance_vbo_);
    const GLsizei stride = sizeof(Instance);
    for (int c = 0; c < 4; ++c) {
        const GLuint loc = static_cast<GLuint>(3 + c);
        glEnableVertexAttribArray(loc);
        glVertexAttribPointer(loc, 4, GL_FLOAT, GL_FALSE, stride,
                              reinterpret_cast<void*>(offsetof(Instance, model) + 4 * sizeof(float) * c));
        glVertexAttribDivisor(loc, 1);
    }
    glEnableVertexAttribArray(7);
    glVertexAttribPointer(7, 4, GL_FLOAT, GL_FALSE, stride,
                          reinterpret_cast<void*>(offsetof(Instance, color)));
    glVertexAttribDivisor(7, 1);
    glEnableVertexAttribArray(8);
    glVertexAttribPointer(8, 4, GL_FLOAT, GL_FALSE, stride,
                          reinterpret_cast<void*>(offsetof(Instance, extra)));
    glVertexAttribDivisor(8, 1);
}

// The map is keyed by the vertex list's address, which a new collider could reuse once the old one
// has gone. So owner, key and counts must match too before the buffers are kept.
SceneRenderer::Mesh& SceneRenderer::mesh_for(const DrawItem& d) {
    Mesh& m = meshes_[d.vertices];
    // When neither owner orders before the other, both share one control block; this holds for
    // expired pointers as well.
    const bool same = !m.owner.owner_before(d.owner) && !d.owner.owner_before(m.owner) && m.key == d.key &&
                      m.vertex_count == d.vertices->size() && m.index_count == d.indices->size();
    m.used = frame_;
    if (same && m.shape.vao) return m;
    free_shape(m.shape);
    std::vector<float> v;
    std::vector<unsigned> idx;
    const std::vector<Vec3>& p = *d.vertices;
    const std::vector<int>& in = *d.indices;
    // Each triangle gets vertices of its own, so it can carry one flat normal. Leftover indices
    // that do not fill a triangle are ignored, and a triangle with an index outside the list is
    // dropped whole.
    for (size_t t = 0; t + 2 < in.size(); t += 3) {
        const int a = in[t], b = in[t + 1], c = in[t + 2];
        const int n = static_cast<int>(p.size());
        if (a < 0 || b < 0 || c < 0 || a >= n || b >= n || c >= n) continue;
        const Vec3 normal = cross(p[b] - p[a], p[c] - p[a]).normalized();
        for (const int k : {a, b, c}) {
            idx.push_back(static_cast<unsigned>(v.size() / 7));
            push_vertex(v, p[k], normal, 0);
        }
    }
    m.shape = make_shape(v, idx);
    m.owner = d.owner;
    m.key = d.key;
    m.vertex_count = d.vertices->size();
    m.index_count = d.indices->size();
    return m;
}

void SceneRenderer::draw_instances(const Shape& s, const std::vector<Instance>& inst) {
    if (inst.empty() || s.count == 0) return;
    glBindBuffer(GL_ARRAY_BUFFER, instance_vbo_);
    // One buffer serves the shapes and the meshes in turn. GL draws each call with the data
    // present when it was issued, so refilling between calls does not disturb earlier ones.
    glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(inst.size() * sizeof(Instance)), inst.data(),
                 GL_STREAM_DRAW);
    glBindVertexArray(s.vao);
    glDrawElementsInstanced(GL_TRIANGLES, s.count, GL_UNSIGNED_INT, nullptr,
                            static_cast<GLsizei>(inst.size()));
    ++draw_calls_;
}

void SceneRenderer::draw(World& w, int width, int height) {
    ++frame_;
    draw_calls_ = 0;
    glViewport(0, 0, width, height);
    glClearColor(sky.r, sky.g, sky.b, 1);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    // This return and the one for a missing camera leave a cleared screen and skip the mesh
    // clean-up at the end.
    if (!program_) return;
    Camera* cam = Camera::main();
    if (!cam) return;

    glEnable(GL_DEPTH_TEST);
    glDepthFunc(GL_LESS);
    glDisable(GL_CULL_FACE);
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glUseProgram(program_);
    const Mat4 vp =
        view_projection(*cam, static_cast<float>(width) / static_cast<float>(std::max(height, 1)));
    glUniformMatrix4fv(u_view_proj_, 1, GL_FALSE, vp.m.data());
    Vec3 light{0.35f, 0.85f, 0.4f};
    // The shader wants the direction towards the light, hence the minus on the way the sun faces.
    if (const SceneObject* sun = w.find("Sun")) light = -sun->forward();
    light = light.normalized();
    glUniform3f(u_light_, light.x, light.y, light.z);
    const Vec3 eye = cam->object().position();
    glUniform3f(u_eye_, eye.x, eye.y, eye.z);
    glUniform4f(u_fog_, sky.r, sky.g, sky.b, 0.006f);

    collect_draw_items(w, items_);
    boxes_.clear(), spheres_.clear(), capsules_.clear();
    for (const DrawItem& d : items_) {
        Instance in;
        in.color = {d.color.r, d.color.g, d.color.b, d.color.a};
        in.extra = {0, d.unlit ? 1.0f : 0.0f, 0, 0};
        switch (d.kind) {
        case DrawItem::Kind::box:
            // The unit box has side 1 and takes the full size; the unit sphere has radius 1 and
            // takes half.
            in.model = trs(d.position, d.rotation, d.size).m;
            boxes_.push_back(in);
            break;
        case DrawItem::Kind::sphere:
            in.model = trs(d.position, d.rotation, d.size * 0.5f).m;
            spheres_.push_back(in);
            break;
        case DrawItem::Kind::capsule: {
            // The floor keeps the division below finite. Size {1, 2, 1} gives r = 0.5 and an extra
            // of (1 - 0.5) / 0.5 = 1, so the top pole lands at (1 + 1) * 0.5 = 1, half the length.
            const float r = std::max(d.size.x * 0.5f, 1e-4f);
            in.model = trs(d.position, d.rotation, {r, r, r}).m;
            in.extra[0] = std::max(d.size.y * 0.5f - r, 0.0f) / r;
            capsules_.push_back(in);
            break;
        }
        case DrawItem::Kind::mesh: {
            const Mesh& m = mesh_for(d);
            in.model = trs(d.position, d.rotation, d.scale).m;
            // A mesh is drawn at once as a single instance, while the other kinds are gathered and
            // drawn after the loop.
            one_.assign(1, in);
            draw_instances(m.shape, one_);
            break;
        }
        }
    }
    draw_instances(box_, boxes_);
    draw_instances(sphere_, spheres_);
    draw_instances(capsule_, capsules_);
    glBindVertexArray(0);
    glUseProgram(0);
    glDisable(GL_DEPTH_TEST);

    // Meshes of colliders that are gone or were not drawn this frame free their buffers.
    for (auto it = meshes_.begin(); it != meshes_.end();) {
        // mesh_for stamps what it hands out with frame_, so an older number means no item asked
        // for that mesh this time. One that returns later is built again.
        if (it->second.used != frame_) {
            free_shape(it->second.shape);
            it = meshes_.erase(it);
        } else {
            ++it;
        }
    }
}

} // namespace plat
