// The speaker's mixing, apart from the sound device so it can be tested: voices of interleaved
// stereo clips summed with their left and right gains, then held under full scale by a limiter
// that turns the whole mix down at once when it would clip and lets it back up slowly, so many
// sounds at once keep their shape instead of being flattened at the top.
#pragma once

#include <cstddef>
#include <vector>

namespace plat {

struct MixClip {
    std::vector<float> samples; // interleaved stereo
};

struct MixVoice {
    const MixClip* clip = nullptr; // null once a voice that does not loop has ended
    size_t at = 0;                 // next sample
    float left = 1, right = 1;
    bool loop = false;
    bool one_shot = false;
    const void* source = nullptr;
};

// The gains of the two sides for a volume and a pan (-1 left .. 1 right): the far side fades, the
// near one stays whole, so a sound in the middle is as loud as it was without placement.
void pan_gains(float volume, float pan, float& left, float& right);

class Mixer {
public:
    // Writes n interleaved samples (n even) of the voices into out and drops the voices that ended.
    void mix(std::vector<MixVoice>& voices, float* out, size_t n);
    // The limiter's gain on the last mix: 1 when nothing had to be turned down.
    [[nodiscard]] float gain() const { return gain_; }

private:
    float gain_ = 1;
};

} // namespace plat
