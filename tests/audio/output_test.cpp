// With a speaker, what the sources play reaches it: their own clips replace each other, one-shots
// pile up, a stop silences both, a looping source's volume follows its field, and a looping source
// that is destroyed falls silent.
#include "platform/audio/audio.h"
#include "platform/core/world.h"

#include <gtest/gtest.h>

#include <algorithm>

using namespace plat;

namespace {
// A speaker that keeps what is sounding.
class FakeSpeaker : public AudioOutput {
public:
    struct Voice {
        std::string clip;
        float volume;
        bool loop;
        const void* source;
        bool one_shot;
    };
    std::vector<Voice> voices;
    void play(const std::string& clip, float volume, bool loop, const void* source, bool one_shot) override {
        voices.push_back({clip, volume, loop, source, one_shot});
    }
    void stop(const void* source, bool one_shots) override {
        std::erase_if(voices, [&](const Voice& v) { return v.source == source && (one_shots || !v.one_shot); });
    }
    void set_volume(const void* source, float volume) override {
        for (Voice& v : voices)
            if (v.source == source && !v.one_shot) v.volume = volume;
    }
    [[nodiscard]] std::vector<std::string> clips() const {
        std::vector<std::string> out;
        for (const Voice& v : voices) out.push_back(v.clip);
        return out;
    }
};

struct Speaking : ::testing::Test {
    World world;
    FakeSpeaker speaker;
    Audio& audio = world.service<Audio>();
    SceneObject& gun = world.create("gun");
    AudioSource& source = gun.add<AudioSource>();
    void SetUp() override { audio.set_output(&speaker); }
    void TearDown() override { audio.set_output(nullptr); }
};
} // namespace

TEST_F(Speaking, OwnClipsReplaceEachOtherOneShotsPileUpAndStopSilencesAll) {
    source.clip = {"reload"};
    source.play();
    source.play_one_shot({"shot"}, 0.5f);
    source.play_one_shot({"shot"});
    source.clip = {"empty"};
    source.play(); // replaces the reload, keeps the shots
    EXPECT_EQ(speaker.clips(), (std::vector<std::string>{"shot", "shot", "empty"}));
    EXPECT_FLOAT_EQ(speaker.voices[0].volume, 0.5f);
    EXPECT_EQ(audio.plays().size(), 4u) << "every play is still recorded";
    source.stop();
    EXPECT_TRUE(speaker.voices.empty());
}

TEST_F(Speaking, ALoopFollowsItsVolumeAndFallsSilentWithItsSource) {
    source.clip = {"music"};
    source.loop = true;
    source.volume = 0;
    source.play();
    source.volume = 0.7f; // the screens fade the music in
    world.step(0.1f);
    ASSERT_EQ(speaker.voices.size(), 1u);
    EXPECT_FLOAT_EQ(speaker.voices[0].volume, 0.7f);
    world.destroy(&gun);
    world.step(0.1f);
    world.step(0.1f);
    EXPECT_TRUE(speaker.voices.empty());
}
