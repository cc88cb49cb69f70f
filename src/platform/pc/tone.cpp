#include "platform/pc/tone.h"

#include <algorithm>
#include <cmath>

namespace tavoline::pc {

namespace {

constexpr double AUDIBLE_MAX_HZ = 20000.0;     // above this the speaker is heard as silence
constexpr double RAMP_PER_SAMPLE = 1.0 / 48.0; // a millisecond from silence to full level
constexpr std::int64_t NS_PER_SECOND = 1'000'000'000;
// A tune that began while the device was still opening plays whole, this much later; what is
// older than this is over and only its last state is heard.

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

// The sample an event stamped at `stamp_ns` falls on, rounded to the nearest.
std::int64_t sampleof(const ToneSynth &synth, std::int64_t stamp_ns) {
    const std::int64_t ns = stamp_ns - synth.anchor_ns;
    const std::int64_t half = ns >= 0 ? NS_PER_SECOND / 2 : -NS_PER_SECOND / 2;
    return synth.anchor_sample + (ns * TONE_SAMPLE_RATE_HZ + half) / NS_PER_SECOND;
}

// The two sums of libm's that the synthesis used (fmod, lround), by hand with the same results:
// without them the program links no libm, which its start would pay for (bench/README.md).
double wrapped(double phase) {
    return phase < 1.0 ? phase : phase - 1.0; // exact: phase is below 2
}

long roundedaway(double value) {
    long whole = static_cast<long>(value); // towards zero, exact below 2^63
    const double rest = value - static_cast<double>(whole);
    if (rest >= 0.5) {
        ++whole;
    } else if (rest <= -0.5) {
        --whole;
    }
    return whole;
}

double nextsample(ToneSynth &synth) {
    const double hz = synth.hz;
    const bool on = hz > 0 && hz <= AUDIBLE_MAX_HZ;
    const double dt = hz / TONE_SAMPLE_RATE_HZ;
    synth.level = on ? std::min(1.0, synth.level + RAMP_PER_SAMPLE)
                     : std::max(0.0, synth.level - RAMP_PER_SAMPLE);
    double value = 0.0;
    if (synth.level > 0.0 && dt > 0.0 && dt < 0.5) {
        value = synth.phase < 0.5 ? 1.0 : -1.0;
        value += polyblep(synth.phase, dt);
        value -= polyblep(wrapped(synth.phase + 0.5), dt);
        synth.phase += dt;
        synth.phase -= std::floor(synth.phase);
    } else if (synth.level == 0.0) {
        synth.phase = 0.0; // each note starts at the beginning of a period
    }
    return value * synth.level;
}

} // namespace

bool pushtone(ToneQueue &queue, const ToneEvent &event) {
    const std::size_t tail = queue.tail.load(std::memory_order_relaxed);
    if (tail - queue.head.load(std::memory_order_acquire) == ToneQueue::CAPACITY) {
        return false;
    }
    queue.events[tail % ToneQueue::CAPACITY] = event;
    queue.tail.store(tail + 1, std::memory_order_release);
    return true;
}

bool peektone(const ToneQueue &queue, ToneEvent &event) {
    const std::size_t head = queue.head.load(std::memory_order_relaxed);
    if (head == queue.tail.load(std::memory_order_acquire)) {
        return false;
    }
    event = queue.events[head % ToneQueue::CAPACITY];
    return true;
}

void poptone(ToneQueue &queue) {
    queue.head.store(queue.head.load(std::memory_order_relaxed) + 1, std::memory_order_release);
}

bool toneempty(const ToneQueue &queue) {
    return queue.head.load(std::memory_order_acquire) == queue.tail.load(std::memory_order_acquire);
}

void reanchor(ToneSynth &synth) {
    synth.anchored = false;
}

void rendertone(ToneSynth &synth, ToneQueue &queue, std::int64_t now_ns, std::int16_t *out,
                int count) {
    if (!synth.anchored) {
        synth.anchored = true;
        synth.anchor_ns = now_ns;
        synth.anchor_sample = synth.played + synth.latency;
        ToneEvent first{};
        if (peektone(queue, first)) {
            const std::int64_t latency_ns = synth.latency * NS_PER_SECOND / TONE_SAMPLE_RATE_HZ;
            const std::int64_t late = now_ns - latency_ns - first.stamp_ns;
            if (late > 0 && late <= synth.catchup_ns) {
                synth.anchor_ns -= late; // the first event lands on this buffer's first sample
            }
        }
    }
    for (int i = 0; i < count; ++i) {
        const std::int64_t at = synth.played + i;
        ToneEvent event{};
        while (peektone(queue, event) && sampleof(synth, event.stamp_ns) <= at) {
            synth.hz = event.hz;
            poptone(queue);
        }
        const double value = nextsample(synth);
        out[i] = static_cast<std::int16_t>(roundedaway(value * synth.amplitude * 32767.0));
        synth.silent = synth.level == 0.0 && synth.hz == 0 ? synth.silent + 1 : 0;
    }
    synth.played += count;
}

} // namespace tavoline::pc
