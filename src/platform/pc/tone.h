// The speaker's sound, apart from any audio library: the game's sound and nosound calls arrive
// as events stamped with the delay clock, through a queue that needs no lock, and the audio
// thread makes the samples, starting and stopping each tone on the sample its stamp falls on.
#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>

namespace tavoline::pc {

inline constexpr int TONE_SAMPLE_RATE_HZ = 48000;

// One change of the speaker: on at hz, or off when hz is 0, at a time in nanoseconds of the
// steady clock.
struct ToneEvent {
    std::int64_t stamp_ns;
    std::uint16_t hz;
};

// One producer (the game's thread), one consumer (the audio thread). A tune has a few events a
// second; when the consumer has stopped taking them (no device) the oldest are not needed and
// the newest is dropped instead of blocking the game.
struct ToneQueue {
    static constexpr std::size_t CAPACITY = 256;
    std::array<ToneEvent, CAPACITY> events{};
    std::atomic<std::size_t> head{0}; // written by the consumer
    std::atomic<std::size_t> tail{0}; // written by the producer
};

bool pushtone(ToneQueue &queue, const ToneEvent &event); // producer; false when full
bool peektone(const ToneQueue &queue, ToneEvent &event); // consumer
void poptone(ToneQueue &queue);                          // consumer, after peektone
bool toneempty(const ToneQueue &queue);                  // either side

// The latency between a stamp and its sample: the stream is about this far behind the clock, so
// that an event stamped just before a buffer is made still lands on its own sample.
inline constexpr std::int64_t TONE_LATENCY_SAMPLES = 960; // 20 ms: two buffers

// The audio thread's state: where the stream is, how stamps map onto its samples, the wave.
inline constexpr std::int64_t TONE_CATCHUP_NS = 250'000'000; // a quarter of a second

struct ToneSynth {
    double amplitude = 0.25; // of full scale
    std::int64_t played = 0; // samples made so far
    // Stamps map onto samples from an anchor taken at the first buffer after a (re)start:
    // sample = anchor_sample + (stamp - anchor_ns) * rate.
    bool anchored = false;
    std::int64_t anchor_ns = 0;
    std::int64_t anchor_sample = 0;
    std::uint16_t hz = 0;    // the tone now sounding, 0 for none
    double phase = 0.0;      // 0..1 through the current period
    double level = 0.0;      // 0..1: on and off follow over about a millisecond, without a click
    std::int64_t silent = 0; // samples in a row at level 0 with nothing queued
    // How far the stream keeps behind the clock (TONE_LATENCY_SAMPLES unless its caller's
    // buffers come less regularly than an audio callback's).
    std::int64_t latency = TONE_LATENCY_SAMPLES;
    // How old the first queued event may be at the first buffer and still be played whole from
    // it: a device opening takes a fraction of a second; a page's sound may wait longer for the
    // browser to let it start.
    std::int64_t catchup_ns = TONE_CATCHUP_NS;
};

// Forgets the anchor: the next buffer maps stamps afresh (after the device was paused).
void reanchor(ToneSynth &synth);

// Makes `count` samples for a buffer being made at steady-clock time `now_ns`, applying every
// queued event on its own sample. Events queued before the stream began (the device still
// opening) are played whole from its first sample, if they are not older than the synth's
// `catchup_ns`; events already past apply at the buffer's first sample.
void rendertone(ToneSynth &synth, ToneQueue &queue, std::int64_t now_ns, std::int16_t *out,
                int count);

} // namespace tavoline::pc
