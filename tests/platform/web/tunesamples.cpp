// The intro tune as the native speaker renders it: the game plays its title on the headless
// machine until it waits for a key (the tune over), and the speaker log has each change on the
// delay clock exactly, and the native tone renderer
// makes its samples at its own rate, as the audio callback would. With `levelstart`, the tune of
// a level's start instead (the one a remote joining at the title hears first). Writes the
// samples (16-bit, native order) to stdout. For the browser tests of the page's sound.
#include <cstdio>
#include <cstring>
#include <stdexcept>
#include <vector>

#include "game/statemachine.h"
#include "platform/headless/headless.h"
#include "platform/pc/tone.h"
#include "sound/cues.h"

int main(int argc, char **argv) {
    using namespace tavoline;
    headless::reset();
    if (argc > 1 && std::strcmp(argv[1], "levelstart") == 0) {
        playsnd(TUNE_LEVELSTART, nullptr);
    } else {
        try {
            runmain(1);
        } catch (const std::runtime_error &) {
            // No key comes: the title waits for one once the tune is over.
        }
    }
    pc::ToneQueue queue;
    pc::ToneSynth synth; // the amplitude of --volume 100
    for (const headless::SpeakerEvent &event : headless::speakerlog()) {
        const auto ns =
            static_cast<std::int64_t>(event.time_units * 1'000'000'000ull / DELAY_UNITS_PER_SECOND);
        pc::pushtone(queue, {ns, event.hz});
    }
    // The whole tune and a second of silence after it, from a stream anchored at the clock's 0.
    const std::uint64_t units =
        headless::speakerlog().empty() ? 0 : headless::speakerlog().back().time_units;
    const auto total = static_cast<int>(units * pc::TONE_SAMPLE_RATE_HZ / DELAY_UNITS_PER_SECOND) +
                       pc::TONE_SAMPLE_RATE_HZ;
    std::vector<std::int16_t> samples(static_cast<std::size_t>(total));
    pc::rendertone(synth, queue, 0, samples.data(), total);
    std::fwrite(samples.data(), sizeof samples[0], samples.size(), stdout);
    return 0;
}
