// What the speaker played, read back from the headless machine's speaker log and clock.
#pragma once

#include <cstdint>
#include <ostream>
#include <vector>

#include "platform/headless/headless.h"

namespace tavoline::testing {

// A stretch of time with the speaker on at hz, or silent when hz is 0.
struct TONE {
    std::uint16_t hz;
    std::uint64_t units;
    bool operator==(const TONE &) const = default;
};

inline std::ostream &operator<<(std::ostream &os, const TONE &tone) {
    return os << "{" << tone.hz << " Hz, " << tone.units << "}";
}

// The speaker log since reset as stretches, split at every logged switch and without empty
// ones. A silent note ends with a switch off but starts none, so it joins the silence before it.
inline std::vector<TONE> tones() {
    std::vector<TONE> out;
    std::uint64_t from = 0;
    std::uint16_t hz = 0;
    auto close = [&](std::uint64_t to) {
        if (to > from) {
            out.push_back({hz, to - from});
        }
        from = to;
    };
    for (const headless::SpeakerEvent &event : headless::speakerlog()) {
        close(event.time_units);
        hz = event.hz;
    }
    close(headless::now_units());
    return out;
}

// A sound hook that counts its calls and checks, at every call, that the time the music player
// tells it is the time on the clock since the tune began at 0.
inline int hookcalls = 0;
inline int hookclockfaults = 0;
inline void counthook(std::uint32_t tuneunits) {
    ++hookcalls;
    hookclockfaults += tuneunits == headless::now_units() ? 0 : 1;
}

inline std::uint64_t totalunits(const std::vector<TONE> &list) {
    std::uint64_t sum = 0;
    for (const TONE &tone : list) {
        sum += tone.units;
    }
    return sum;
}

} // namespace tavoline::testing
