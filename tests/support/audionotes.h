// The notes in the samples of SDL's file-writing audio driver (48 kHz, signed 16 bits, mono), as
// the end-to-end tests hear the speaker.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace tavoline::testing {

struct Note {
    double start_s;
    double length_s;
    double hz; // 0 for a note too short to tell
};

// The samples of the file at `path`, the first `maxbytes` of it at most (all when 0).
std::vector<std::int16_t> audiosamples(const std::string &path, std::size_t maxbytes = 0);

// Runs of loud samples, 10 ms of silence ending each, and the pitch of each.
std::vector<Note> audionotes(const std::vector<std::int16_t> &samples);

} // namespace tavoline::testing
