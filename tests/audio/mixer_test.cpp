// The speaker's mix: sides by pan, voices that end or loop, and many loud sounds at once turned
// down together so no sample passes full scale and the waves keep their shape.
#include "platform/audio/mixer.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace plat;

namespace {
MixClip sine(size_t frames, float amplitude) {
    MixClip c;
    for (size_t i = 0; i < frames; ++i) {
        const float v = amplitude * std::sin(static_cast<float>(i) * 0.05f);
        c.samples.push_back(v);
        c.samples.push_back(v);
    }
    return c;
}
} // namespace

TEST(Mixer, PanFadesTheFarSideAndKeepsTheMiddleWhole) {
    struct Case {
        float volume, pan, left, right;
    } cases[] = {{1, 0, 1, 1},        {0.5f, 1, 0, 0.5f}, {1, -1, 1, 0},
                 {1, -0.5f, 1, 0.5f}, {1, 3, 0, 1},       {NAN, 0, 0, 0}};
    for (const Case& c : cases) {
        float l = -1, r = -1;
        pan_gains(c.volume, c.pan, l, r);
        EXPECT_FLOAT_EQ(l, c.left) << c.volume << " " << c.pan;
        EXPECT_FLOAT_EQ(r, c.right) << c.volume << " " << c.pan;
    }
}

TEST(Mixer, AQuietVoicePassesUnchangedEndsAndALoopWraps) {
    const MixClip clip = sine(100, 0.5f);
    std::vector<MixVoice> voices(2);
    voices[0].clip = voices[1].clip = &clip;
    voices[0].right = 0; // heard on the left only
    voices[1].loop = true;
    voices[1].left = 0;
    Mixer m;
    std::vector<float> out(256);
    m.mix(voices, out.data(), out.size());
    EXPECT_EQ(m.gain(), 1);
    for (size_t i = 0; i < 200; ++i) EXPECT_FLOAT_EQ(out[i], clip.samples[i]) << i;
    EXPECT_FLOAT_EQ(out[201], clip.samples[1]) << "the loop starts again";
    EXPECT_FLOAT_EQ(out[200], 0) << "the other voice has ended";
    ASSERT_EQ(voices.size(), 1u);
    EXPECT_TRUE(voices[0].loop);
}

TEST(Mixer, ManyLoudVoicesAreTurnedDownTogetherWithoutClipping) {
    const MixClip clip = sine(4000, 0.9f);
    std::vector<MixVoice> voices(30);
    for (MixVoice& v : voices) v.clip = &clip;
    Mixer m;
    std::vector<float> out(1024);
    for (int round = 0; round < 3; ++round) {
        m.mix(voices, out.data(), out.size());
        ASSERT_LT(m.gain(), 1);
        const size_t base = static_cast<size_t>(round) * out.size();
        for (size_t i = 0; i < out.size(); ++i) {
            ASSERT_LE(std::fabs(out[i]), 1.0f) << i;
            // One gain over the whole mix: the sum of the waves, scaled, not cut off at the top.
            EXPECT_NEAR(out[i], 30 * clip.samples[base + i] * m.gain(), 1e-4f) << i;
        }
    }
    // Once the crowd has gone, the gain rises back a little at a time.
    voices.resize(1);
    const float before = m.gain();
    m.mix(voices, out.data(), out.size());
    EXPECT_GT(m.gain(), before);
    EXPECT_LT(m.gain(), 1);
}
