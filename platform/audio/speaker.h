// The desktop's speaker: plays the clips of a folder (name.wav, loaded once at opening) through the
// sound device, mixing every play of the world's audio sources. No device is a log line and a null;
// the game then stays silent and the plays are only recorded.
#pragma once

#include "platform/audio/audio.h"

#include <map>
#include <memory>
#include <string>

namespace plat {

class Log;

class Speaker : public AudioOutput {
public:
    // Every name.wav in `folder`; a file that cannot be read is logged and left out.
    static std::unique_ptr<Speaker> open(const std::string& folder, Log& log);
    ~Speaker() override;

    // Seconds of every loaded clip, for Audio::set_clip_length.
    [[nodiscard]] const std::map<std::string, float>& lengths() const { return lengths_; }
    // Voices sounding now.
    [[nodiscard]] int voices() const;

    void play(const std::string& clip, float volume, float pan, bool loop, const void* source,
              bool one_shot) override;
    void stop(const void* source, bool one_shots) override;
    void set_volume(const void* source, float volume, float pan) override;

    struct Impl;

private:
    explicit Speaker(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> impl_;
    std::map<std::string, float> lengths_;
};

} // namespace plat
