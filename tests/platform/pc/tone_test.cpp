// The speaker's sound without an audio device: each tone starts and stops on the sample its
// stamp falls on, and the queue between the game's thread and the audio thread loses nothing.
// Built once more with ThreadSanitizer.
#include "platform/pc/tone.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace tavoline::pc {
namespace {

constexpr std::int64_t MS = 1'000'000;
constexpr int BUFFER = 480;
constexpr std::int64_t T0 = 1000 * MS; // the clock when the first buffer is made

struct Change {
    std::int64_t sample;
    std::uint16_t hz;
    bool operator==(const Change &) const = default;
};

// Renders `samples` samples one at a time, the stream anchored at T0, and notes the sample on
// which each change of the tone took effect.
std::vector<Change> changes(ToneSynth &synth, ToneQueue &queue, int samples,
                            std::vector<std::int16_t> *wave = nullptr) {
    std::vector<Change> seen;
    std::uint16_t hz = synth.hz;
    for (int i = 0; i < samples; ++i) {
        std::int16_t sample = 0;
        rendertone(synth, queue, T0, &sample, 1);
        if (synth.hz != hz) {
            hz = synth.hz;
            seen.push_back({i, hz});
        }
        if (wave != nullptr) {
            wave->push_back(sample);
        }
    }
    return seen;
}

TEST(Tone, AToneStampedMidBufferStartsOnItsSample) {
    ToneQueue queue;
    ToneSynth synth;
    // 5 ms after the anchor: 240 samples, after the fixed latency.
    ASSERT_TRUE(pushtone(queue, {T0 + 5 * MS, 440}));
    std::vector<std::int16_t> wave;
    const std::vector<Change> seen = changes(synth, queue, 3 * BUFFER, &wave);
    ASSERT_FALSE(seen.empty());
    EXPECT_EQ(seen[0], (Change{TONE_LATENCY_SAMPLES + 240, 440}));
    for (int i = 0; i < TONE_LATENCY_SAMPLES + 240; ++i) {
        ASSERT_EQ(wave[static_cast<std::size_t>(i)], 0)
            << "sound before the tone's sample, at " << i;
    }
}

TEST(Tone, ABufferMadeAtOnceGivesTheSameSamples) {
    ToneQueue one;
    ToneQueue all;
    for (ToneQueue *q : {&one, &all}) {
        ASSERT_TRUE(pushtone(*q, {T0 + 3 * MS, 440}));
        ASSERT_TRUE(pushtone(*q, {T0 + 7 * MS, 0}));
    }
    ToneSynth bysample;
    std::vector<std::int16_t> wave;
    changes(bysample, one, 4 * BUFFER, &wave);
    ToneSynth bybuffer;
    std::vector<std::int16_t> buffers(4 * BUFFER);
    for (int b = 0; b < 4; ++b) {
        rendertone(bybuffer, all, T0, buffers.data() + b * BUFFER, BUFFER);
    }
    EXPECT_EQ(wave, buffers);
}

TEST(Tone, NotesAndGapsLastTheirStampsToTheSample) {
    ToneQueue queue;
    ToneSynth synth;
    // Two notes of 116.33 ms with a 35.92 ms gap, as the intro tune plays them; stamps in ns.
    const std::int64_t note = 116'326'531; // 57000 delay units
    const std::int64_t gap = 35'918'367;   // 17600 delay units
    std::int64_t t = T0;
    ASSERT_TRUE(pushtone(queue, {t, 523}));
    ASSERT_TRUE(pushtone(queue, {t += note, 0}));
    ASSERT_TRUE(pushtone(queue, {t += gap, 659}));
    ASSERT_TRUE(pushtone(queue, {t += note, 0}));
    const std::vector<Change> seen = changes(synth, queue, 40 * BUFFER);
    ASSERT_EQ(seen.size(), 4U);
    EXPECT_EQ(seen[0].sample, TONE_LATENCY_SAMPLES);
    EXPECT_NEAR(static_cast<double>(seen[1].sample - seen[0].sample), 116.326531 * 48, 1.0);
    EXPECT_NEAR(static_cast<double>(seen[2].sample - seen[1].sample), 35.918367 * 48, 1.0);
    EXPECT_NEAR(static_cast<double>(seen[3].sample - seen[2].sample), 116.326531 * 48, 1.0);
}

TEST(Tone, ATuneQueuedWhileTheDeviceOpenedPlaysWholeFromTheFirstSample) {
    ToneQueue queue;
    ToneSynth synth;
    ASSERT_TRUE(pushtone(queue, {T0 - 100 * MS, 440})); // queued before the device was open
    ASSERT_TRUE(pushtone(queue, {T0 - 50 * MS, 0}));
    const std::vector<Change> seen = changes(synth, queue, 6 * BUFFER);
    EXPECT_EQ(seen, (std::vector<Change>{{0, 440}, {50 * 48, 0}}));
}

TEST(Tone, EventsLongPastApplyAtOnce) {
    ToneQueue queue;
    ToneSynth synth;
    ASSERT_TRUE(pushtone(queue, {T0 - 500 * MS, 440}));
    ASSERT_TRUE(pushtone(queue, {T0 - 400 * MS, 523}));
    const std::vector<Change> seen = changes(synth, queue, BUFFER);
    EXPECT_EQ(seen, (std::vector<Change>{{0, 523}}));
}

TEST(Tone, SilenceIsCountedForThePause) {
    ToneQueue queue;
    ToneSynth synth;
    changes(synth, queue, 3 * BUFFER);
    EXPECT_EQ(synth.silent, 3 * BUFFER);
    ASSERT_TRUE(pushtone(queue, {T0, 440}));
    changes(synth, queue, 3 * BUFFER);
    EXPECT_EQ(synth.silent, 0);
}

TEST(Tone, AFullQueueDropsTheNewestWithoutBlocking) {
    ToneQueue queue;
    for (std::size_t i = 0; i < ToneQueue::CAPACITY; ++i) {
        ASSERT_TRUE(pushtone(queue, {static_cast<std::int64_t>(i), 100}));
    }
    EXPECT_FALSE(pushtone(queue, {0, 200}));
}

// The game's thread queues while the audio thread renders: every event arrives, the last one
// last.
TEST(Tone, TheQueueBetweenTwoThreadsLosesNothing) {
    ToneQueue queue;
    ToneSynth synth;
    constexpr int EVENTS = 20000;
    constexpr std::uint16_t LAST_HZ = 777;
    std::atomic<bool> finished{false};
    std::thread game([&] {
        for (int i = 1; i <= EVENTS; ++i) {
            const ToneEvent event{T0 - 1000 * MS + i, static_cast<std::uint16_t>(100 + i % 2)};
            while (!pushtone(queue, event)) {
                std::this_thread::yield();
            }
        }
        while (!pushtone(queue, {T0 - 1000 * MS + EVENTS + 1, LAST_HZ})) {
            std::this_thread::yield();
        }
        finished.store(true);
    });
    std::vector<std::int16_t> buffer(BUFFER);
    while (!(finished.load() && toneempty(queue))) {
        rendertone(synth, queue, T0, buffer.data(), BUFFER);
    }
    game.join();
    EXPECT_EQ(synth.hz, LAST_HZ);
}

} // namespace
} // namespace tavoline::pc
