// The four tunes of the game, played by number.
#include "sound/cues.h"

#include "sound/music.h"

namespace tavoline {

namespace {

// Each tune is a fixed text in a buffer of 100 characters.
constexpr int TUNE_BUFFER = 100;
constexpr char intro[TUNE_BUFFER] = "MBT105O2L8CDEDCDL8ECCC";
constexpr char levelstart[TUNE_BUFFER] = "T160O1>L20CDEDCDL10ECC";
constexpr char wormhitsnum[TUNE_BUFFER] = "MBO0L16>CCCE";
constexpr char wormdies[TUNE_BUFFER] = "MBO0L32EFGEFDC";

} // namespace

std::uint32_t playsnd(int track, PFNHOOKSND pfn) {
    switch (track) {
    case TUNE_INTRO:
        return play(intro, pfn);
    case TUNE_LEVELSTART:
        return play(levelstart, pfn);
    case TUNE_WORMHITSNUM:
        return play(wormhitsnum, pfn);
    case TUNE_WORMDIES:
        return play(wormdies, pfn);
    default:
        return 0; // no such tune: no sound, no wait
    }
}

} // namespace tavoline
