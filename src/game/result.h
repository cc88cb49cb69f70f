// What a game leaves behind: each worm's level and score, and the best level and score reached
// so far. Pure: the record's file is kept by platform/record.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tavoline {

// The end of one game.
struct RESULT {
    bool played = false;    // a game was started (the intro alone is no game)
    std::uint8_t worms = 1; // worms in play
    std::uint8_t level = 1; // the level the worms were on; both worms share it
    std::int32_t score[2] = {0, 0};
    std::string name[2]; // the status line's labels, without their arrows
};

// The best level and the best score reached so far, each on its own (they may come from two
// different games).
struct BEST {
    std::uint8_t level = 0;
    std::int32_t score = 0;
    bool operator==(const BEST &) const = default;
};

// The result of the game in `game`.
RESULT gameresult();

// The best record with the result counted in.
BEST bestwith(const std::optional<BEST> &best, const RESULT &result);

// The line printed on leaving, without its newline. `best` is the record after this game (none
// when it cannot be kept); `counted` tells whether the game counted for it.
std::string leavingline(const RESULT &result, const std::optional<BEST> &best, bool counted);

// The record's file: its text, and reading it back (nothing for a damaged text).
std::string besttext(const BEST &best);
std::optional<BEST> parsebest(std::string_view text);

} // namespace tavoline
