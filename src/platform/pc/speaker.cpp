// sound and nosound on SDL2's audio. The game's thread only stamps events and queues them; it
// never calls SDL, so that a sound server that does not answer can hold up nothing but the audio
// thread. The audio thread loads SDL2, opens the device, and pauses it after half a second of
// silence, so that play without tunes costs no audio wake-ups; the next sound resumes it.
#include "platform/pc/speaker.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <dlfcn.h>
#include <mutex>
#include <string>
#include <thread>

#include "platform/pc/backend.h"
#include "platform/pc/sdl.h"
#include "platform/pc/tone.h"

namespace tavoline {

namespace {

constexpr int BUFFER_SAMPLES = 480; // 10 ms
constexpr double FULL_VOLUME_AMPLITUDE =
    0.25; // of full scale: a square wave is loud for its amplitude
constexpr std::int64_t IDLE_SAMPLES = pc::TONE_SAMPLE_RATE_HZ / 2; // half a second of silence

struct Speaker {
    bool started = false;
    pc::ToneQueue queue;
    pc::ToneSynth synth; // audio thread only

    // The audio thread waits on these for work; the game's thread never holds the mutex while
    // anything slow happens, and the audio thread never holds it while calling SDL.
    std::mutex mutex;
    std::condition_variable wake;
    bool resume = false; // a sound came while the device was paused
    bool idle = false;   // the callback found half a second of silence
    bool quit = false;
    bool done = false;
    std::condition_variable donecv;
    std::atomic<bool> running{false}; // the device plays
    std::thread thread;
    std::string why;    // why there is no sound, when there is none
    bool debug = false; // TAVOLINE_DEBUG: the sound libraries' own words too
};

// Never destroyed: the audio thread may still be stuck in SDL while the program exits.
Speaker &speaker = *new Speaker;

void fill(void *, Uint8 *stream, int length) {
    const auto now =
        std::chrono::duration_cast<std::chrono::nanoseconds>(pc::Clock::now().time_since_epoch())
            .count();
    pc::rendertone(speaker.synth, speaker.queue, now, reinterpret_cast<std::int16_t *>(stream),
                   length / static_cast<int>(sizeof(std::int16_t)));
    if (speaker.synth.silent >= IDLE_SAMPLES && pc::toneempty(speaker.queue)) {
        {
            const std::lock_guard lock(speaker.mutex);
            speaker.idle = true;
        }
        speaker.wake.notify_one();
    }
}

// Why the game is silent, for TAVOLINE_DEBUG: told on the way out, since stderr would land on
// the picture while the game runs.
void debugline(const char *what, const char *why) {
    const std::lock_guard lock(speaker.mutex);
    speaker.why = std::string(what) + ": " + (why != nullptr ? why : "unknown");
}

// ALSA's library writes its own faults to stderr (eight lines for a machine without a sound
// card), onto the terminal or into the file that the player keeps stderr in; the game says why
// it is silent itself, when TAVOLINE_DEBUG asks (debugline). Loaded by the name that SDL's ALSA
// driver loads it by, so that this is the library SDL uses; not there, SDL cannot use it either.
// NOLINTNEXTLINE(cert-dcl50-cpp): ALSA's handler is a C function with C's variable arguments
void quietalsa(const char *, int, const char *, int, const char *, ...) {}

void silencealsa() {
    void *const handle = dlopen("libasound.so.2", RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) {
        return;
    }
    using Handler = void (*)(const char *, int, const char *, int, const char *, ...);
    const auto sethandler =
        reinterpret_cast<int (*)(Handler)>(dlsym(handle, "snd_lib_error_set_handler"));
    if (sethandler != nullptr) {
        sethandler(quietalsa);
    }
}

// Opens the device; 0 when there is none (the game stays silent).
SDL_AudioDeviceID opendevice(const pc::SdlLibrary &sdl) {
    // The platform handles the signals; SDL must not take SIGINT and SIGTERM for itself.
    sdl.SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    if (sdl.SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
        debugline("no sound", sdl.SDL_GetError());
        return 0;
    }
    SDL_AudioSpec want = {};
    want.freq = pc::TONE_SAMPLE_RATE_HZ;
    want.format = AUDIO_S16SYS;
    want.channels = 1;
    want.samples = BUFFER_SAMPLES;
    want.callback = fill;
    SDL_AudioSpec have = {};
    const SDL_AudioDeviceID device = sdl.SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
    if (device == 0) {
        debugline("no sound", sdl.SDL_GetError());
        sdl.SDL_QuitSubSystem(SDL_INIT_AUDIO);
    }
    return device;
}

void audiothread() {
    const char *why = nullptr;
    const pc::SdlLibrary *const sdl = pc::sdl(&why);
    SDL_AudioDeviceID device = 0;
    if (!speaker.debug) {
        silencealsa();
    }
    if (sdl == nullptr) {
        debugline("no sound", why);
    } else {
        device = opendevice(*sdl);
    }
    std::unique_lock lock(speaker.mutex);
    if (device != 0 && !speaker.quit) {
        speaker.running = true;
        lock.unlock();
        sdl->SDL_PauseAudioDevice(device, 0);
        lock.lock();
    }
    for (;;) {
        speaker.wake.wait(lock, [] {
            return speaker.quit || (speaker.idle && speaker.running) ||
                   (speaker.resume && !speaker.running);
        });
        if (speaker.quit) {
            break;
        }
        const bool pause = speaker.idle && speaker.running;
        speaker.idle = false;
        speaker.resume = false;
        if (device == 0) {
            continue;
        }
        lock.unlock();
        sdl->SDL_PauseAudioDevice(device, pause ? 1 : 0);
        lock.lock();
        if (pause) {
            speaker.running = false;
            // A sound queued while the device was being paused is not left waiting.
            speaker.resume = !pc::toneempty(speaker.queue);
            pc::reanchor(speaker.synth);
            speaker.synth.silent = 0;
        } else {
            speaker.running = true;
        }
    }
    lock.unlock();
    if (device != 0) {
        sdl->SDL_CloseAudioDevice(device);
        sdl->SDL_QuitSubSystem(SDL_INIT_AUDIO);
    }
    if (sdl != nullptr) {
        sdl->SDL_Quit();
        // SDL frees what it keeps for a thread (its error message) only for threads of its own.
        sdl->SDL_TLSCleanup();
    }
    lock.lock();
    speaker.done = true;
    speaker.donecv.notify_all();
}

} // namespace

namespace pc {

void queuetone(Clock::time_point at, std::uint16_t hz) {
    if (!speaker.started) {
        return;
    }
    const auto stamp =
        std::chrono::duration_cast<std::chrono::nanoseconds>(at.time_since_epoch()).count();
    pushtone(speaker.queue, {stamp, hz});
    if (!speaker.running.load(std::memory_order_relaxed)) {
        {
            const std::lock_guard lock(speaker.mutex);
            speaker.resume = true;
        }
        speaker.wake.notify_one();
    }
}

void startspeaker(int volume) {
    const double scale = volume / 100.0;
    // Loudness is heard roughly as the square of the amplitude's fraction.
    speaker.synth.amplitude = FULL_VOLUME_AMPLITUDE * scale * scale;
    speaker.started = true;
    speaker.debug = std::getenv("TAVOLINE_DEBUG") != nullptr;
    speaker.thread = std::thread(audiothread);
    speaker.thread.detach();
}

bool stopspeaker(int wait_ms) {
    if (!speaker.started) {
        return true;
    }
    std::unique_lock lock(speaker.mutex);
    speaker.quit = true;
    speaker.wake.notify_one();
    const bool closed = speaker.donecv.wait_for(lock, std::chrono::milliseconds(wait_ms),
                                                [] { return speaker.done; });
    if (!speaker.why.empty() && speaker.debug) {
        std::fprintf(stderr, "tavoline: %s\n", speaker.why.c_str());
        speaker.why.clear();
    }
    if (!closed) {
        std::fprintf(stderr, "tavoline: the sound system did not answer; leaving without it\n");
    }
    return closed;
}

} // namespace pc

} // namespace tavoline
