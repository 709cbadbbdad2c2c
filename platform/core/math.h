// Vectors, rotations, colours and the smoothing helpers the game shares.
// Angles are in degrees; yaw turns about world up (+y), a positive pitch looks down.
// Axes: +x right, +y up, +z forward (left-handed, as the level data is authored).
#pragma once

#include <cmath>

namespace plat {

struct Vec2 {
    float x = 0, y = 0;
    constexpr Vec2() = default;
    constexpr Vec2(float x_, float y_) : x(x_), y(y_) {}
    constexpr Vec2 operator+(Vec2 o) const { return {x + o.x, y + o.y}; }
    constexpr Vec2 operator-(Vec2 o) const { return {x - o.x, y - o.y}; }
    constexpr Vec2 operator*(float s) const { return {x * s, y * s}; }
    constexpr bool operator==(const Vec2&) const = default;
    [[nodiscard]] float length() const { return std::sqrt(x * x + y * y); }
};

struct Vec3 {
    float x = 0, y = 0, z = 0;
    constexpr Vec3() = default;
    constexpr Vec3(float x_, float y_, float z_) : x(x_), y(y_), z(z_) {}
    constexpr Vec3 operator+(Vec3 o) const { return {x + o.x, y + o.y, z + o.z}; }
    constexpr Vec3 operator-(Vec3 o) const { return {x - o.x, y - o.y, z - o.z}; }
    constexpr Vec3 operator-() const { return {-x, -y, -z}; }
    constexpr Vec3 operator*(float s) const { return {x * s, y * s, z * s}; }
    constexpr Vec3 operator/(float s) const { return {x / s, y / s, z / s}; }
    constexpr Vec3& operator+=(Vec3 o) { return *this = *this + o; }
    constexpr Vec3& operator-=(Vec3 o) { return *this = *this - o; }
    constexpr Vec3& operator*=(float s) { return *this = *this * s; }
    constexpr bool operator==(const Vec3&) const = default;
    [[nodiscard]] float length() const { return std::sqrt(x * x + y * y + z * z); }
    [[nodiscard]] constexpr float sqr_length() const { return x * x + y * y + z * z; }
    [[nodiscard]] Vec3 normalized() const;

    static constexpr Vec3 zero() { return {0, 0, 0}; }
    static constexpr Vec3 one() { return {1, 1, 1}; }
    static constexpr Vec3 up() { return {0, 1, 0}; }
    static constexpr Vec3 forward() { return {0, 0, 1}; }
    static constexpr Vec3 right() { return {1, 0, 0}; }
};
constexpr Vec3 operator*(float s, Vec3 v) {
    return v * s;
}

[[nodiscard]] constexpr float dot(Vec3 a, Vec3 b) {
    return a.x * b.x + a.y * b.y + a.z * b.z;
}
[[nodiscard]] constexpr Vec3 cross(Vec3 a, Vec3 b) {
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
[[nodiscard]] inline float distance(Vec3 a, Vec3 b) {
    return (a - b).length();
}
[[nodiscard]] constexpr Vec3 scale(Vec3 a, Vec3 b) {
    return {a.x * b.x, a.y * b.y, a.z * b.z};
}

struct Color {
    float r = 1, g = 1, b = 1, a = 1;
    constexpr Color() = default;
    constexpr Color(float r_, float g_, float b_, float a_ = 1) : r(r_), g(g_), b(b_), a(a_) {}
    constexpr bool operator==(const Color&) const = default;
    static constexpr Color white() { return {1, 1, 1, 1}; }
    static constexpr Color black() { return {0, 0, 0, 1}; }
    static constexpr Color red() { return {1, 0, 0, 1}; }
    static constexpr Color green() { return {0, 1, 0, 1}; }
    static constexpr Color clear() { return {0, 0, 0, 0}; }
};

// A unit quaternion.
struct Quat {
    float x = 0, y = 0, z = 0, w = 1;
    constexpr Quat() = default;
    constexpr Quat(float x_, float y_, float z_, float w_) : x(x_), y(y_), z(z_), w(w_) {}
    constexpr bool operator==(const Quat&) const = default;

    static constexpr Quat identity() { return {0, 0, 0, 1}; }
    // Euler angles in degrees, applied z, then x, then y (roll, pitch, yaw).
    [[nodiscard]] static Quat euler(float pitch, float yaw, float roll);
    [[nodiscard]] static Quat euler(Vec3 e) { return euler(e.x, e.y, e.z); }
    [[nodiscard]] static Quat angle_axis(float degrees, Vec3 axis);
    // Rotation whose forward is `dir` and whose up is as close to `up` as it can be.
    [[nodiscard]] static Quat look_rotation(Vec3 dir, Vec3 up = Vec3::up());
    // Euler angles in degrees, each in [0, 360), that euler() turns back into this rotation.
    [[nodiscard]] Vec3 to_euler() const;
    [[nodiscard]] Quat inverse() const { return {-x, -y, -z, w}; }
    [[nodiscard]] Quat normalized() const;
    [[nodiscard]] Vec3 rotate(Vec3 v) const;
    [[nodiscard]] Vec3 forward() const { return rotate(Vec3::forward()); }
    [[nodiscard]] Vec3 up() const { return rotate(Vec3::up()); }
    [[nodiscard]] Vec3 right() const { return rotate(Vec3::right()); }
};
[[nodiscard]] Quat operator*(Quat a, Quat b);
inline Vec3 operator*(Quat q, Vec3 v) {
    return q.rotate(v);
}
[[nodiscard]] Quat slerp(Quat a, Quat b, float t); // t clamped to 0..1
[[nodiscard]] float angle_between(Quat a, Quat b); // degrees

// Smoothing helpers.
[[nodiscard]] float clamp01(float t);
[[nodiscard]] float lerp(float a, float b, float t); // t clamped to 0..1
[[nodiscard]] float lerp_unclamped(float a, float b, float t);
[[nodiscard]] Vec3 lerp(Vec3 a, Vec3 b, float t);
[[nodiscard]] Vec3 lerp_unclamped(Vec3 a, Vec3 b, float t);
[[nodiscard]] Color lerp(Color a, Color b, float t);
[[nodiscard]] float ping_pong(float t, float length);
[[nodiscard]] float repeat(float t, float length);            // t mod length, always in [0, length)
[[nodiscard]] float delta_angle(float current, float target); // wrapped into -180..180
[[nodiscard]] float smooth_damp(float current, float target, float& velocity, float smooth_time, float dt);
[[nodiscard]] float smooth_damp_angle(float current, float target, float& velocity, float smooth_time,
                                      float dt);
[[nodiscard]] Vec3 smooth_damp(Vec3 current, Vec3 target, Vec3& velocity, float smooth_time, float dt);

inline constexpr float deg2rad = 3.14159265358979323846f / 180.0f;
inline constexpr float rad2deg = 180.0f / 3.14159265358979323846f;

} // namespace plat
