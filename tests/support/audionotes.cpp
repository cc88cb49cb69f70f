#include "support/audionotes.h"

#include <cstdlib>
#include <fstream>

namespace tavoline::testing {

std::vector<std::int16_t> audiosamples(const std::string &path, std::size_t maxbytes) {
    std::ifstream in(path, std::ios::binary | std::ios::ate);
    if (!in) {
        return {};
    }
    std::size_t bytes = static_cast<std::size_t>(in.tellg());
    if (maxbytes != 0 && bytes > maxbytes) {
        bytes = maxbytes;
    }
    std::vector<std::int16_t> samples(bytes / 2);
    in.seekg(0);
    in.read(reinterpret_cast<char *>(samples.data()),
            static_cast<std::streamsize>(samples.size() * 2));
    return samples;
}

std::vector<Note> audionotes(const std::vector<std::int16_t> &samples) {
    constexpr double RATE = 48000.0;
    constexpr int LOUD = 1000;       // well above the ramp's first samples, well below the tone
    constexpr std::size_t GAP = 480; // 10 ms of silence ends a note (the rests are 36 ms)
    std::vector<Note> found;
    std::size_t i = 0;
    while (i < samples.size()) {
        while (i < samples.size() && std::abs(samples[i]) < LOUD) {
            ++i;
        }
        if (i >= samples.size()) {
            break;
        }
        const std::size_t start = i;
        std::size_t last = i;
        int rises = 0;
        bool low = false;
        std::size_t firstrise = 0;
        std::size_t lastrise = 0;
        for (; i < samples.size() && i - last < GAP; ++i) {
            if (std::abs(samples[i]) >= LOUD) {
                last = i;
            }
            // A rise is a swing from below -LOUD to above +LOUD, so that the fade at the
            // note's end is not counted as one.
            if (samples[i] <= -LOUD) {
                low = true;
            } else if (samples[i] >= LOUD && low) {
                low = false;
                if (rises++ == 0) {
                    firstrise = i;
                }
                lastrise = i;
            }
        }
        const double hz =
            rises > 1 ? (rises - 1) * RATE / static_cast<double>(lastrise - firstrise) : 0;
        found.push_back(
            {static_cast<double>(start) / RATE, static_cast<double>(last - start) / RATE, hz});
    }
    return found;
}

} // namespace tavoline::testing
