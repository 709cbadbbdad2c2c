#include "platform/audio/mixer.h"

#include <algorithm>
#include <cmath>

namespace plat {

namespace {
// How far the limiter's gain may rise back per mix (a mix is some twenty milliseconds).
constexpr float release_per_mix = 0.04f;
} // namespace

void pan_gains(float volume, float pan, float& left, float& right) {
    const float p = std::isfinite(pan) ? std::clamp(pan, -1.0f, 1.0f) : 0.0f;
    const float v = std::isfinite(volume) ? std::max(volume, 0.0f) : 0.0f;
    left = v * std::min(1.0f, 1 - p);
    right = v * std::min(1.0f, 1 + p);
}

void Mixer::mix(std::vector<MixVoice>& voices, float* out, size_t n) {
    std::fill(out, out + n, 0.0f);
    for (MixVoice& v : voices) {
        if (!v.clip) continue;
        const std::vector<float>& s = v.clip->samples;
        for (size_t i = 0; i < n; ++i) {
            if (v.at >= s.size()) {
                if (!v.loop || s.empty()) {
                    v.clip = nullptr;
                    break;
                }
                v.at = 0;
            }
            out[i] += s[v.at++] * ((i & 1) ? v.right : v.left);
        }
    }
    std::erase_if(voices, [](const MixVoice& v) { return !v.clip; });
    float peak = 0;
    for (size_t i = 0; i < n; ++i) peak = std::max(peak, std::fabs(out[i]));
    const float needed = peak > 1 ? 1 / peak : 1;
    gain_ = std::min(needed, gain_ + release_per_mix);
    if (gain_ < 1)
        for (size_t i = 0; i < n; ++i) out[i] *= gain_;
}

} // namespace plat
