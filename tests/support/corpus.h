// Recorded games for the regression corpus and for the replay tests: games the autopilot plays on
// the headless machine while they are recorded, and the summary a playback of one gives.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace tavoline::testing {

// A game of the corpus: the autopilot plays `levels` levels with `players` worms, pauses once,
// answers the quit question N once, and on every level stops steering once at the digit 4 until
// a worm dies. `opponent`: the computer steers Ruva, the autopilot Diroz only.
struct CORPUSGAME {
    const char *name; // the files are NAME.rec and NAME.summary
    int players;
    int levels;
    bool opponent = false;
};
extern const std::vector<CORPUSGAME> CORPUS;

// The time of day at which every recorded game starts, so that the digits fall the same way.
inline constexpr std::int32_t CORPUS_TIMEOFDAY_S = 1'700'000'000;

// Plays the game from a fresh machine while it is recorded; the recording's text. `live`, when
// given, receives the summary of the game as it was played.
std::string recordgame(const CORPUSGAME &corpusgame, std::string *live = nullptr);

// The hash of the 80x25 cells, characters and attributes.
std::uint32_t hashcells();

// Plays a recording back from a fresh machine: one line a tick of play ("tick N level L HASH") and
// one a level ("level L: ..." with ticks, scores, lives and digits eaten), in the order they
// happen. A recording that does not play gives "fault: ..." as its last line.
std::string summarize(const std::string &recordingtext);

// The first line where two summaries differ: "" when they agree.
std::string firstdifference(const std::string &got, const std::string &expected);

} // namespace tavoline::testing
