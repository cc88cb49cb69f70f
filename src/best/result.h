// What a game leaves behind (each worm's level and score) and the best level and score reached
// so far on this account. The game fills a RESULT (game/result.h); the rest of this folder keeps
// the best in its file and tells both on leaving.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace tavoline::best {

// The end of one game.
struct RESULT {
    bool played = false;    // a game was started (the intro alone is no game)
    std::uint8_t worms = 1; // worms in play
    std::uint8_t level = 1; // the level the worms were on; both worms share it
    std::int32_t score[2] = {0, 0};
    std::string name[2]; // the status line's labels, without their arrows
    // Whether each worm counts for the best: one steered by a person does, one the computer
    // steered does not, in every mode.
    bool counted[2] = {true, true};
};

// The best level and the best score reached so far, each on its own (they may come from two
// different games).
struct BEST {
    std::uint8_t level = 0;
    std::int32_t score = 0;
    bool operator==(const BEST &) const = default;
};

// Whether any worm of the result counts for the best.
bool anycounted(const RESULT &result);

// The best with the result's counted worms counted in (the level with them).
BEST bestwith(const std::optional<BEST> &best, const RESULT &result);

} // namespace tavoline::best
