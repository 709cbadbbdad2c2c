/*
 * Builds and applies rotations, converts them to and from angles, and blends or smooths values
 * over time. Rotating a vector and inverting by conjugate both depend on unit quaternions.
 * Smoothing keeps no state here: the caller holds the velocity and passes it back at each step.
 */
#include "platform/core/math.h"

#include <algorithm>

namespace plat {

Vec3 Vec3::normalized() const {
    const float len = length();
    if (len < 1e-5f) return zero();
    return *this / len;
}

Quat Quat::normalized() const {
    const float n = std::sqrt(x * x + y * y + z * z + w * w);
    if (n < 1e-8f) return identity();
    return {x / n, y / n, z / n, w / n};
}

// Uses the half angle because rotating applies the quaternion twice: 90 degrees about up gives (0,
// 0.707, 0, 0.707).
Quat Quat::angle_axis(float degrees, Vec3 axis) {
    const Vec3 a = axis.normalized();
    const float h = degrees * deg2rad * 0.5f;
    const float s = std::sin(h);
    return {a.x * s, a.y * s, a.z * s, std::cos(h)};
}

// The product turns by b first and then by a, which is why euler multiplies yaw, pitch, roll to
// apply roll first.
Quat operator*(Quat a, Quat b) {
    return {a.w * b.x + a.x * b.w + a.y * b.z - a.z * b.y, a.w * b.y - a.x * b.z + a.y * b.w + a.z * b.x,
            a.w * b.z + a.x * b.y - a.y * b.x + a.z * b.w, a.w * b.w - a.x * b.x - a.y * b.y - a.z * b.z};
}

Quat Quat::euler(float pitch, float yaw, float roll) {
    return angle_axis(yaw, Vec3::up()) * angle_axis(pitch, Vec3::right()) * angle_axis(roll, Vec3::forward());
}

Vec3 Quat::rotate(Vec3 v) const {
    const Vec3 u{x, y, z};
    const Vec3 t = cross(u, v) * 2.0f;
    return v + t * w + cross(u, t);
}

static float wrap360(float a) {
    float r = std::fmod(a, 360.0f);
    if (r < 0) r += 360.0f;
    // A tiny negative such as -0.000001 rounds to exactly 360 after the addition, and must become
    // 0.
    if (r >= 360.0f) r -= 360.0f;
    return r;
}

Vec3 Quat::to_euler() const {
    const Vec3 f = forward();
    const Vec3 r = right();
    const Vec3 u = up();
    // Rounding can push f.y just past 1, where asin would return NaN.
    const float pitch = std::asin(std::clamp(-f.y, -1.0f, 1.0f)) * rad2deg;
    float yaw, roll;
    if (std::fabs(f.y) < 0.9999f) {
        yaw = std::atan2(f.x, f.z) * rad2deg;
        roll = std::atan2(r.y, u.y) * rad2deg;
    } else {
        // Looking straight up or down: yaw and roll turn about the same axis, give it all to yaw.
        yaw = std::atan2(-r.z, r.x) * rad2deg;
        roll = 0;
    }
    return {wrap360(pitch), wrap360(yaw), wrap360(roll)};
}

Quat Quat::look_rotation(Vec3 dir, Vec3 up) {
    const Vec3 f = dir.normalized();
    if (f.sqr_length() < 1e-12f) return identity();
    Vec3 r = cross(up, f);
    // With dir parallel to up the cross product vanishes, so forward stands in for up; the last
    // choice covers both lying along forward.
    if (r.sqr_length() < 1e-10f) r = cross(Vec3::forward(), f);
    if (r.sqr_length() < 1e-10f) r = Vec3::right();
    r = r.normalized();
    const Vec3 u = cross(f, r);
    // Rotation matrix with columns r, u, f to a quaternion.
    const float m00 = r.x, m01 = u.x, m02 = f.x;
    const float m10 = r.y, m11 = u.y, m12 = f.y;
    const float m20 = r.z, m21 = u.z, m22 = f.z;
    const float tr = m00 + m11 + m22;
    Quat q;
    // Each branch divides by four times a component that is large in that case, never one near
    // zero. Facing backward gives a trace of -1 and m11 of 1, so the third branch runs with s = 4
    // and yields (0, 1, 0, 0).
    if (tr > 0) {
        const float s = std::sqrt(tr + 1.0f) * 2;
        q = {(m21 - m12) / s, (m02 - m20) / s, (m10 - m01) / s, 0.25f * s};
    } else if (m00 > m11 && m00 > m22) {
        const float s = std::sqrt(1.0f + m00 - m11 - m22) * 2;
        q = {0.25f * s, (m01 + m10) / s, (m02 + m20) / s, (m21 - m12) / s};
    } else if (m11 > m22) {
        const float s = std::sqrt(1.0f + m11 - m00 - m22) * 2;
        q = {(m01 + m10) / s, 0.25f * s, (m12 + m21) / s, (m02 - m20) / s};
    } else {
        const float s = std::sqrt(1.0f + m22 - m00 - m11) * 2;
        q = {(m02 + m20) / s, (m12 + m21) / s, 0.25f * s, (m10 - m01) / s};
    }
    return q.normalized();
}

Quat slerp(Quat a, Quat b, float t) {
    t = clamp01(t);
    float d = a.x * b.x + a.y * b.y + a.z * b.z + a.w * b.w;
    // q and -q are the same rotation; flipping b takes the shorter arc.
    if (d < 0) {
        d = -d;
        b = {-b.x, -b.y, -b.z, -b.w};
    }
    // For nearly equal rotations sin(th) approaches zero, so a renormalized straight blend avoids
    // dividing by it.
    if (d > 0.9995f) {
        return Quat{a.x + (b.x - a.x) * t, a.y + (b.y - a.y) * t, a.z + (b.z - a.z) * t,
                    a.w + (b.w - a.w) * t}
            .normalized();
    }
    const float th = std::acos(std::clamp(d, -1.0f, 1.0f));
    const float s = std::sin(th);
    const float wa = std::sin((1 - t) * th) / s, wb = std::sin(t * th) / s;
    return {a.x * wa + b.x * wb, a.y * wa + b.y * wb, a.z * wa + b.z * wb, a.w * wa + b.w * wb};
}

float angle_between(Quat a, Quat b) {
    // atan2 keeps its precision for small angles, where acos of a dot product near 1 does not.
    const Quat d = a.inverse() * b;
    const float v = std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
    return 2.0f * std::atan2(v, std::fabs(d.w)) * rad2deg;
}

float clamp01(float t) {
    return std::clamp(t, 0.0f, 1.0f);
}
float lerp_unclamped(float a, float b, float t) {
    return a + (b - a) * t;
}
float lerp(float a, float b, float t) {
    return lerp_unclamped(a, b, clamp01(t));
}
Vec3 lerp_unclamped(Vec3 a, Vec3 b, float t) {
    return a + (b - a) * t;
}
Vec3 lerp(Vec3 a, Vec3 b, float t) {
    return lerp_unclamped(a, b, clamp01(t));
}
Color lerp(Color a, Color b, float t) {
    t = clamp01(t);
    return {lerp(a.r, b.r, t), lerp(a.g, b.g, t), lerp(a.b, b.b, t), lerp(a.a, b.a, t)};
}

float repeat(float t, float length) {
    if (length <= 0) return 0;
    const float r = t - std::floor(t / length) * length;
    return std::clamp(r, 0.0f, length);
}

float ping_pong(float t, float length) {
    if (length <= 0) return 0;
    // Folds a sawtooth of twice the length: with length 3, t = 4 gives 3 - |4 - 3| = 2, on the way
    // back down.
    return length - std::fabs(repeat(t, 2 * length) - length);
}

// From 350 to 10 the raw -340 wraps to 20; from 10 to 350, 340 becomes -20. Exactly half a turn
// stays +180.
float delta_angle(float current, float target) {
    float d = repeat(target - current, 360.0f);
    if (d > 180.0f) d -= 360.0f;
    return d;
}

// A critically damped spring stepped by dt, where e approximates exp(-x). Pass the same velocity
// variable on each call, since it carries the motion from one step to the next.
float smooth_damp(float current, float target, float& velocity, float smooth_time, float dt) {
    const float s = std::max(0.0001f, smooth_time);
    const float w = 2.0f / s;
    const float x = w * dt;
    const float e = 1.0f / (1.0f + x + 0.48f * x * x + 0.235f * x * x * x);
    const float c = current - target;
    const float tmp = (velocity + w * c) * dt;
    velocity = (velocity - w * tmp) * e;
    float result = target + (c + tmp) * e;
    // Passing the target snaps to it and stops, so the value does not oscillate.
    if ((target - current > 0.0f) == (result > target)) {
        result = target;
        velocity = 0;
    }
    return result;
}

// Aims at the nearest equivalent of target: going from 350 to 10 heads for 370, so the result may
// leave 0 to 360.
float smooth_damp_angle(float current, float target, float& velocity, float smooth_time, float dt) {
    return smooth_damp(current, current + delta_angle(current, target), velocity, smooth_time, dt);
}

Vec3 smooth_damp(Vec3 current, Vec3 target, Vec3& velocity, float smooth_time, float dt) {
    const float s = std::max(0.0001f, smooth_time);
    const float w = 2.0f / s;
    const float x = w * dt;
    const float e = 1.0f / (1.0f + x + 0.48f * x * x + 0.235f * x * x * x);
    const Vec3 c = current - target;
    const Vec3 tmp = (velocity + c * w) * dt;
    velocity = (velocity - tmp * w) * e;
    Vec3 result = target + (c + tmp) * e;
    // Passed the target along the direction we were heading to it.
    if (dot(target - current, result - target) > 0) {
        result = target;
        velocity = Vec3::zero();
    }
    return result;
}

} // namespace plat
