#include <gtest/gtest.h>

#include <vector>

#include "sound/cues.h"
#include "sound/tones.h"
#include "support/fixture.h"

namespace tavoline {
namespace {

using testing::GameTest;
using testing::TONE;
using testing::tones;
using testing::totalunits;

using testing::counthook;
using testing::hookcalls;

class CuesTest : public GameTest {
  protected:
    void SetUp() override {
        GameTest::SetUp();
        hookcalls = 0;
        testing::hookclockfaults = 0;
    }
};

// One note per frequency: its sounding time, then its rest.
std::vector<TONE> notes(const std::vector<std::uint16_t> &hz, std::uint64_t sounds,
                        std::uint64_t rests) {
    std::vector<TONE> out;
    for (const std::uint16_t f : hz) {
        out.push_back({f, sounds});
        out.push_back({0, rests});
    }
    return out;
}

std::vector<TONE> operator+(std::vector<TONE> a, const std::vector<TONE> &b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

struct TUNECASE {
    int track;
    std::vector<TONE> expected;
    std::uint64_t totalunits;
};

TEST_F(CuesTest, EveryTunePlaysItsNotesAndEndsSilent) {
    const TUNECASE cases[] = {
        // 122500 units a note wrap to 56964.
        {TUNE_INTRO, notes({247, 278, 312, 278, 247, 278, 312, 247, 247, 247}, 56964, 17500),
         744640},
        {TUNE_LEVELSTART,
         notes({247, 278, 312, 278, 247, 278}, 32156, 4593) + notes({312, 247, 247}, 64312, 9187),
         440991},
        // The > before the first note lifts it from octave 0 to octave 1.
        {TUNE_WORMHITSNUM, notes({123, 123, 123, 156}, 53593, 7656), 244996},
        // The last note is C in octave 0: silent, but waited. Nothing switches at its start,
        // so its sounding time joins the rest before it.
        {TUNE_WORMDIES,
         notes({78, 82, 92, 78, 82}, 26796, 3828) +
             std::vector<TONE>{{69, 26796}, {0, 3828 + 26796}, {0, 3828}},
         214368},
    };
    for (const TUNECASE &tc : cases) {
        SCOPED_TRACE(tc.track);
        for (int round = 0; round < 2; ++round) {
            headless::reset();
            EXPECT_EQ(playsnd(tc.track, nullptr), tc.totalunits);
            EXPECT_EQ(tones(), tc.expected);
            EXPECT_EQ(headless::now_units(), tc.totalunits);
            EXPECT_EQ(headless::speakerhz(), 0);
        }
    }
}

TEST_F(CuesTest, IntroWithAHookWaitsInSlices) {
    EXPECT_EQ(playsnd(TUNE_INTRO, counthook), 746000u);
    EXPECT_EQ(hookcalls, 3766);
    EXPECT_EQ(testing::hookclockfaults, 0);
    EXPECT_EQ(headless::now_units(), 746000u);
    EXPECT_EQ(tones(), notes({247, 278, 312, 278, 247, 278, 312, 247, 247, 247}, 57000, 17600));
    EXPECT_EQ(headless::speakerhz(), 0);
}

TEST_F(CuesTest, UnknownTrackDoesNothing) {
    for (const int track : {0, 5, -1}) {
        playsnd(track, counthook);
    }
    EXPECT_EQ(hookcalls, 0);
    EXPECT_EQ(headless::now_units(), 0u);
    EXPECT_TRUE(headless::speakerlog().empty());
}

} // namespace
} // namespace tavoline
