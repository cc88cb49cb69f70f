// The PC speaker on SDL2 audio: a square wave at the frequency of the last sound(), silent after
// nosound(). The game only sets the frequency; SDL's audio thread makes the samples.
#include <atomic>
#include <cmath>
#include <thread>

#include <SDL.h>

#include "platform/platform.h"
#include "platform/terminal/internal.h"

namespace tavoline {

namespace {

constexpr int SAMPLE_RATE_HZ = 48000;
constexpr int BUFFER_SAMPLES = 480; // 10 ms: a note starts or stops at most this late
constexpr double VOLUME = 0.25;     // of full scale: a square wave is loud for its amplitude
constexpr std::uint16_t SPEAKER_MIN_HZ = 19; // 18 Hz or less leaves the speaker as it was
constexpr double AUDIBLE_MAX_HZ = 20000.0;   // above this the speaker is heard as silence
// The level follows on and off over about a millisecond, so that notes do not click.
constexpr double RAMP_PER_SAMPLE = 1.0 / 48.0;

struct Speaker {
    // Opening the device can take a tenth of a second (SDL tries each audio system in turn),
    // so it is opened on a thread of its own while the first screen is drawn. Until it is
    // open nothing is heard; then it starts with the note being played, since it reads hz.
    std::thread opener;
    SDL_AudioDeviceID device = 0;     // set by the opener, read after it is joined
    std::atomic<std::uint16_t> hz{0}; // 0: off
    // Audio thread only.
    double phase = 0.0; // 0..1 through the current period
    double level = 0.0; // 0..1
};

Speaker speaker;

// PolyBLEP: smooths each jump of the square wave over one sample on either side, which takes
// away most of the aliasing that makes high notes of a naive square wave harsh.
double polyblep(double t, double dt) {
    if (t < dt) {
        t /= dt;
        return t + t - t * t - 1.0;
    }
    if (t > 1.0 - dt) {
        t = (t - 1.0) / dt;
        return t * t + t + t + 1.0;
    }
    return 0.0;
}

void fill(void *, Uint8 *stream, int length) {
    auto *out = reinterpret_cast<Sint16 *>(stream);
    const int samples = length / static_cast<int>(sizeof(Sint16));
    const double hz = speaker.hz.load(std::memory_order_relaxed);
    const bool on = hz > 0 && hz <= AUDIBLE_MAX_HZ;
    const double dt = hz / SAMPLE_RATE_HZ;
    for (int i = 0; i < samples; ++i) {
        if (on) {
            speaker.level = std::min(1.0, speaker.level + RAMP_PER_SAMPLE);
        } else {
            speaker.level = std::max(0.0, speaker.level - RAMP_PER_SAMPLE);
        }
        double value = 0.0;
        if (speaker.level > 0.0 && dt > 0.0 && dt < 0.5) {
            value = speaker.phase < 0.5 ? 1.0 : -1.0;
            value += polyblep(speaker.phase, dt);
            value -= polyblep(std::fmod(speaker.phase + 0.5, 1.0), dt);
            speaker.phase += dt;
            speaker.phase -= std::floor(speaker.phase);
        } else if (speaker.level == 0.0) {
            speaker.phase = 0.0; // each note starts at the beginning of a period
        }
        out[i] = static_cast<Sint16>(std::lround(value * speaker.level * VOLUME * 32767.0));
    }
}

} // namespace

void sound(std::uint16_t hz) {
    if (hz >= SPEAKER_MIN_HZ) {
        speaker.hz.store(hz, std::memory_order_relaxed);
    }
}

void nosound() {
    speaker.hz.store(0, std::memory_order_relaxed);
}

namespace {

bool openspeakerdevice() {
    // The platform handles the signals; SDL must not take SIGINT and SIGTERM for itself.
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
        return false; // no audio: the same game, silent
    }
    SDL_AudioSpec want = {};
    want.freq = SAMPLE_RATE_HZ;
    want.format = AUDIO_S16SYS;
    want.channels = 1;
    want.samples = BUFFER_SAMPLES;
    want.callback = fill;
    SDL_AudioSpec have = {};
    speaker.device = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
    if (speaker.device == 0) {
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
        return false;
    }
    SDL_PauseAudioDevice(speaker.device, 0);
    return true;
}

void openspeaker() {
    openspeakerdevice();
    // SDL frees what it keeps for a thread (its error message) only for threads of its own.
    SDL_TLSCleanup();
}

} // namespace

namespace terminal {

void startspeaker(bool mute) {
    if (mute) {
        return;
    }
    speaker.opener = std::thread(openspeaker);
}

void stopspeaker() {
    if (speaker.opener.joinable()) {
        speaker.opener.join();
    }
    if (speaker.device != 0) {
        SDL_CloseAudioDevice(speaker.device);
        speaker.device = 0;
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
    }
    SDL_Quit();
}

} // namespace terminal

} // namespace tavoline
