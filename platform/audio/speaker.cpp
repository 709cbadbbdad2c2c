// Mixing happens on SDL's audio thread: the voices are shared with it under the device lock, and
// the clips are converted once, at opening, to the device's own format (32-bit float, stereo).
#include "platform/audio/speaker.h"

#include "platform/audio/mixer.h"
#include "platform/core/log.h"

#include <SDL.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <set>
#include <vector>

namespace plat {

namespace {
constexpr int rate = 44100;
constexpr int channels = 2;
constexpr size_t max_voices = 48; // the oldest one-shot gives way past this

using Clip = MixClip;
using Voice = MixVoice;

// Returns false for a file that cannot be read or converted, and also for one without samples,
// which mix() relies on.
bool load(const std::string& path, Clip& out) {
    SDL_AudioSpec wav;
    Uint8* buf = nullptr;
    Uint32 len = 0;
    if (!SDL_LoadWAV(path.c_str(), &wav, &buf, &len)) return false;
    SDL_AudioCVT cvt;
    if (SDL_BuildAudioCVT(&cvt, wav.format, wav.channels, wav.freq, AUDIO_F32SYS, channels, rate) < 0) {
        SDL_FreeWAV(buf);
        return false;
    }
    // SDL converts in place and may need len_mult times the input, so the buffer is sized for
    // that. Going from 16-bit mono to float stereo at the same rate alone makes 4 times the bytes.
    std::vector<Uint8> work(static_cast<size_t>(len) * static_cast<size_t>(std::max(cvt.len_mult, 1)));
    std::memcpy(work.data(), buf, len);
    SDL_FreeWAV(buf);
    cvt.buf = work.data();
    cvt.len = static_cast<int>(len);
    if (cvt.needed && SDL_ConvertAudio(&cvt) < 0) return false;
    // SDL sets len_cvt only when it converts; data already in the device's format keeps its
    // length.
    const size_t bytes = cvt.needed ? static_cast<size_t>(cvt.len_cvt) : len;
    out.samples.resize(bytes / sizeof(float));
    std::memcpy(out.samples.data(), work.data(), out.samples.size() * sizeof(float));
    return !out.samples.empty();
}
} // namespace

struct Speaker::Impl {
    Log& log;
    SDL_AudioDeviceID device = 0;
    std::map<std::string, Clip, std::less<>> clips;
    std::vector<Voice> voices; // under the device lock
    std::set<std::string, std::less<>> missing;

    explicit Impl(Log& l) : log(l) {}
    // Closing the device comes first: it ends the callback, which reads voices and clips, before
    // those members are destroyed.
    ~Impl() {
        if (device) SDL_CloseAudioDevice(device);
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
    }

    Mixer mixer; // under the device lock

    static void mix(void* self, Uint8* stream, int len) {
        auto& m = *static_cast<Impl*>(self);
        m.mixer.mix(m.voices, reinterpret_cast<float*>(stream), static_cast<size_t>(len) / sizeof(float));
    }
};

std::unique_ptr<Speaker> Speaker::open(const std::string& folder, Log& log) {
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
        log.write(std::string("sound: no audio: ") + SDL_GetError() + "; playing silent");
        return nullptr;
    }
    auto impl = std::make_unique<Impl>(log);
    const std::string driver = SDL_GetCurrentAudioDriver() ? SDL_GetCurrentAudioDriver() : "";
    // SDL's dummy and disk drivers are no speaker, unless asked for by name (to hear a run in a file).
    if (driver.empty() || ((driver == "dummy" || driver == "disk") && !SDL_getenv("SDL_AUDIODRIVER"))) {
        log.write("sound: no sound device; playing silent");
        return nullptr;
    }
    SDL_AudioSpec want{}, got{};
    want.freq = rate;
    want.format = AUDIO_F32SYS;
    want.channels = channels;
    want.samples = 1024;
    want.callback = &Impl::mix;
    want.userdata = impl.get();
    impl->device = SDL_OpenAudioDevice(nullptr, 0, &want, &got, 0);
    if (!impl->device) {
        log.write(std::string("sound: the sound device cannot be opened: ") + SDL_GetError() +
                  "; playing silent");
        return nullptr;
    }
    std::unique_ptr<Speaker> s(new Speaker(std::move(impl)));
    std::error_code ec;
    for (const auto& e : std::filesystem::directory_iterator(folder, ec)) {
        if (e.path().extension() != ".wav") continue;
        Clip c;
        if (!load(e.path().string(), c)) {
            log.write("sound: " + e.path().string() + " is not a readable WAV file: " + SDL_GetError());
            continue;
        }
        const std::string name = e.path().stem().string();
        s->lengths_[name] = static_cast<float>(c.samples.size()) / (rate * channels);
        s->impl_->clips.emplace(name, std::move(c));
    }
    if (ec) log.write("sound: no clips in " + folder + ": " + ec.message());
    log.write("sound: " + driver + ", " + std::to_string(s->lengths_.size()) + " clips");
    SDL_PauseAudioDevice(s->impl_->device, 0);
    return s;
}

Speaker::Speaker(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

// Defaulted here because unique_ptr needs the complete Impl to delete it.
Speaker::~Speaker() = default;

int Speaker::voices() const {
    SDL_LockAudioDevice(impl_->device);
    const int n = static_cast<int>(impl_->voices.size());
    SDL_UnlockAudioDevice(impl_->device);
    return n;
}

void Speaker::play(const std::string& clip, float volume, float pan, bool loop, const void* source,
                   bool one_shot) {
    const auto it = impl_->clips.find(clip);
    if (it == impl_->clips.end()) {
        if (impl_->missing.insert(clip).second)
            impl_->log.write("sound: no clip " + clip + ".wav; it stays silent");
        return;
    }
    SDL_LockAudioDevice(impl_->device);
    auto& v = impl_->voices;
    if (v.size() >= max_voices) {
        const auto oldest = std::find_if(v.begin(), v.end(), [](const Voice& x) { return !x.loop; });
        if (oldest != v.end()) v.erase(oldest);
    }
    if (v.size() < max_voices) {
        Voice x{&it->second, 0, 1, 1, loop, one_shot, source};
        pan_gains(volume, pan, x.left, x.right);
        v.push_back(x);
    }
    SDL_UnlockAudioDevice(impl_->device);
}

void Speaker::stop(const void* source, bool one_shots) {
    SDL_LockAudioDevice(impl_->device);
    std::erase_if(impl_->voices,
                  [&](const Voice& x) { return x.source == source && (one_shots || !x.one_shot); });
    SDL_UnlockAudioDevice(impl_->device);
}

void Speaker::set_volume(const void* source, float volume, float pan) {
    SDL_LockAudioDevice(impl_->device);
    for (Voice& x : impl_->voices)
        if (x.source == source && !x.one_shot) pan_gains(volume, pan, x.left, x.right);
    SDL_UnlockAudioDevice(impl_->device);
}

} // namespace plat
