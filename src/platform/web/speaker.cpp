// sound and nosound in the browser: the speaker's events, stamped on the delay clock as in the
// native program, are turned into samples by the native speaker's own renderer (pc/tone.h), at
// its rate, which the page's audio worklet plays. There is no audio thread: the page asks for
// the samples (tavoline_render) from its own timer, between the game's waits, as the native
// audio callback asks for a buffer, and posts them to the worklet.
#include <chrono>
#include <cstdint>
#include <emscripten.h>

#include "platform/pc/backend.h"
#include "platform/pc/speaker.h"
#include "platform/pc/tone.h"

// clang-format off
// NOLINTBEGIN
EM_JS(void, page_startsound, (double amplitude), { Module.tavoline.startsound(amplitude); });
// NOLINTEND
// clang-format on

namespace tavoline {

namespace {

constexpr double FULL_VOLUME_AMPLITUDE = 0.25; // as the native speaker's
// The most samples one call renders: a quarter of a second.
constexpr int MOST_SAMPLES = pc::TONE_SAMPLE_RATE_HZ / 4;
// The page's timer is not an audio callback: it may come a few milliseconds late, so the
// stream keeps this far behind the clock (the native stream keeps 20 ms).
constexpr std::int64_t PAGE_LATENCY_SAMPLES = 4800; // 100 ms
// The page's sound starts when the browser lets it (its context made, its worklet loaded, a
// fraction of a second or more on a loaded machine): a tune begun before is played whole from
// the start of the stream, up to this old.
constexpr std::int64_t PAGE_CATCHUP_NS = 1'000'000'000;

struct Speaker {
    bool started = false;
    pc::ToneQueue queue;
    pc::ToneSynth synth;
    std::int16_t samples[MOST_SAMPLES] = {};
};

Speaker speaker;

std::int64_t nanoseconds(pc::Clock::time_point at) {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(at.time_since_epoch()).count();
}

} // namespace

namespace pc {

void queuetone(Clock::time_point at, std::uint16_t hz) {
    if (speaker.started) {
        pushtone(speaker.queue, {nanoseconds(at), hz});
    }
}

void startspeaker(int volume) {
    if (speaker.started) {
        return; // the next game on the same page
    }
    const double scale = volume / 100.0;
    speaker.synth.amplitude = FULL_VOLUME_AMPLITUDE * scale * scale;
    speaker.synth.latency = PAGE_LATENCY_SAMPLES;
    speaker.synth.catchup_ns = PAGE_CATCHUP_NS;
    speaker.started = true;
    page_startsound(speaker.synth.amplitude);
}

bool stopspeaker(int) {
    return true; // the page's audio stays for the next game
}

} // namespace pc

} // namespace tavoline

// The page's audio timer: the next `count` samples, made now. The pointer stays valid until
// the next call.
extern "C" EMSCRIPTEN_KEEPALIVE const std::int16_t *tavoline_render(int count) {
    using namespace tavoline;
    const int n = count < 0 ? 0 : count > MOST_SAMPLES ? MOST_SAMPLES : count;
    pc::rendertone(speaker.synth, speaker.queue, nanoseconds(pc::Clock::now()), speaker.samples, n);
    return speaker.samples;
}
