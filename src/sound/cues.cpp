// The four tunes of the game, played by number.
#include "sound/cues.h"

#include "sound/music.h"

namespace tavoline {

namespace {

// Each tune is a fixed text in a buffer of 100 characters.
constexpr int TUNE_BUFFER = 100;

// A note's duration is a 16-bit count of delay units: a note longer than 65535 units sounds for
// its length modulo 65536 (trunc in music.cpp), as the game's tunes always have, so a tune made
// slower can get shorter notes. The intro's L8 notes at T105 are 122500 units and sound 56964.
// At T160 the L10 notes of the level-start tune sound 64312 units; slowed to T120 they would
// sound 85750 - 65536 = 20214, under a third of the time. A quarter note lasts 29400000 / T
// units, a note of length L is 4 / L quarters, and 7/8 of it sounds (MN, MB): keep that below
// 65536 or mean the wrap. cues_test.cpp pins every tune's notes, music_test.cpp the wrap itself.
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
