#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "sound/music.h"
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
using testing::hookclockfaults;

class MusicTest : public GameTest {
  protected:
    void SetUp() override {
        GameTest::SetUp();
        hookcalls = 0;
        hookclockfaults = 0;
    }
};

// At the start values (tempo 120, L4, MN) a C sounds 214375 units, wrapped to 17767, and rests
// 30625.
const TONE C4{988, 17767};
const TONE REST4{0, 30625};

struct PLAYCASE {
    std::string s;
    std::vector<TONE> expected;
};

TEST_F(MusicTest, StringsPlayTheirTonesAndDurations) {
    const std::string dots40(40, '.');
    const std::string dots60(60, '.');
    const std::string dots2000(2000, '.');
    const std::vector<PLAYCASE> cases = {
        {"C", {C4, REST4}},
        {"c", {C4, REST4}},
        {"LC", {C4, REST4}},
        {"N49", {{1048, 17767}, REST4}},
        {"N48", {C4, REST4}},
        {"N0", {{0, 17767}}},
        {"N", {{0, 17767}}},
        {"MLN0", {{0, 48392}}},
        // Lengths: 107187.5 wraps to 41651; a note's own number leaves the length as it was.
        {"L8C", {{988, 41651}, {0, 15312}}},
        {"C8C", {{988, 41651}, {0, 15312}, C4, REST4}},
        {"C.", {{988, 26650}, REST4}},
        {"C..", {{988, 39975}, REST4}},
        {"C#8.", {{1048, 62476}, {0, 15312}}},
        // Out of order: the second character is read as the next command.
        {"C8#", {{988, 41651}, {0, 15312}}},
        {"C.8", {{988, 26650}, REST4}},
        // Rests last the whole length: 245000 and 980000 wrap.
        {"P4", {{0, 48392}}},
        {"P", {{0, 62496}}},
        {"P0", {{0, 62496}}},
        {"P1", {{0, 62496}}},
        {"P100", {{0, 15312}}},
        {"P40000", {{0, 62496}}},
        {"P4.", {{0, 48392}}},
        // Articulation; the letter after M is not upper-cased.
        {"MLC", {{988, 48392}}},
        {"MSC", {{988, 52678}, {0, 61250}}},
        {"MSMNC", {C4, REST4}},
        {"msC", {C4, REST4}},
        {"T60C", {{988, 35534}, {0, 61250}}},
        {"T240C", {{988, 41651}, {0, 15312}}},
        // Accidentals run across octaves.
        {"C#", {{1048, 17767}, REST4}},
        {"C+", {{1048, 17767}, REST4}},
        {"C-", {{932, 17767}, REST4}},
        {"E#", {{1320, 17767}, REST4}},
        {"F-", {{1248, 17767}, REST4}},
        {"O3B#", {C4, REST4}},
        // Octaves: C in octave 0 is the rest entry, silent but waited.
        {"O0C", {{0, 17767}, REST4}},
        {"O0<D", {{69, 17767}, REST4}},
        {"O6>D", {{4448, 17767}, REST4}},
        {"O2>>><D", {{1112, 17767}, REST4}},
        {"OC", {}},
        {"O9C", {C4, REST4}},
        {"O10C", {{123, 17767}, REST4}},
        // Past the ends of the letter table: B# in octave 6 is the C above, C- in octave 0
        // has nothing below it.
        {"O6B#", {{7904, 17767}, REST4}},
        {"O6B+", {{7904, 17767}, REST4}},
        {"O0C-", {{0, 17767}, REST4}},
        // N with no entry is a silent note of the current length, also after a sounded one
        // (whose rest it then joins: nothing switches when a silent note starts).
        {"N85", {{0, 17767}, REST4}},
        {"N40000", {{0, 17767}, REST4}},
        {"N49N85", {{1048, 17767}, {0, 30625 + 17767}, REST4}},
        // Tempos and lengths of 0 or wrapped negative leave the setting as it was.
        {"T0C", {C4, REST4}},
        {"TC", {C4, REST4}},
        {"T40000C", {C4, REST4}},
        {"C0", {C4, REST4}},
        {"C40000", {C4, REST4}},
        {"L0C", {C4, REST4}},
        {"L40000C", {C4, REST4}},
        // Dotting a note of 32768 units or more: 41651 x 2.25 = 93714.75 wraps to 28178.
        {"L8C..", {{988, 28178}, {0, 15312}}},
        // Long runs of dots go past 10^10 and keep the wrap; past the range of a double the
        // note has no sounding time left.
        {"C" + dots40, {{988, 60036}, REST4}},
        {"C" + dots60, {{988, 46624}, REST4}},
        {"C" + dots2000, {REST4}},
        // Bytes that name no command are passed over.
        {"\xff\x80"
         "C\xe9",
         {C4, REST4}},
        {"", {}},
        {"M", {}},
        {"O", {}},
        {"L", {}},
        {"T", {}},
    };
    for (const PLAYCASE &pc : cases) {
        SCOPED_TRACE("play \"" + pc.s + "\"");
        headless::reset();
        play(pc.s.c_str(), nullptr);
        EXPECT_EQ(tones(), pc.expected);
        EXPECT_EQ(headless::speakerhz(), 0);
    }
}

TEST_F(MusicTest, HookRunsAfterEverySliceAndEveryCommand) {
    // 89 slices and 90 calls sounding, 154 slices and 155 calls resting, one after the C and
    // one after the closing blank.
    EXPECT_EQ(play("C", counthook), 17800u + 30800u);
    EXPECT_EQ(hookcalls, 247);
    EXPECT_EQ(hookclockfaults, 0) << "the hook is told the time the tune has waited";
    EXPECT_EQ(headless::now_units(), 17800u + 30800u);
    EXPECT_EQ(tones(), (std::vector<TONE>{{988, 17800}, {0, 30800}}));

    headless::reset();
    hookcalls = 0;
    play("", counthook);
    EXPECT_EQ(hookcalls, 1);
    EXPECT_EQ(headless::now_units(), 0u);
}

TEST_F(MusicTest, SameStringPlaysTheSameTwice) {
    const char tune[] = "T160O1>L20CDEC.P8N49";
    play(tune, counthook);
    const std::vector<TONE> first = tones();
    const int firstcalls = hookcalls;

    headless::reset();
    hookcalls = 0;
    play(tune, counthook);
    EXPECT_EQ(tones(), first);
    EXPECT_EQ(hookcalls, firstcalls);
    EXPECT_STREQ(tune, "T160O1>L20CDEC.P8N49");
}

TEST_F(MusicTest, AnyByteAfterAnyCommandIsSafe) {
    const std::string commands = "<>ABCDEFGLMNOPT";
    for (const char command : commands) {
        for (int b = 1; b < 256; ++b) {
            const std::string s = {command, static_cast<char>(b), '.', '9'};
            headless::reset();
            hookcalls = 0;
            play(s.c_str(), counthook);
            ASSERT_EQ(headless::speakerhz(), 0) << s;
            ASSERT_GE(hookcalls, 1) << s;
        }
    }
}

TEST_F(MusicTest, CustomDelayCutsWaitsIntoSlicesWithAHook) {
    struct DELAYCASE {
        unsigned int count;
        std::uint64_t units;
        int calls;
    };
    const DELAYCASE cases[] = {
        {0, 0, 0}, {50, 200, 2}, {200, 200, 1}, {450, 600, 4}, {17767, 17800, 90},
    };
    for (const DELAYCASE &dc : cases) {
        SCOPED_TRACE(dc.count);
        headless::reset();
        hookcalls = 0;
        hookclockfaults = 0;
        EXPECT_EQ(customdelay(dc.count, counthook), dc.units);
        EXPECT_EQ(headless::now_units(), dc.units);
        EXPECT_EQ(hookcalls, dc.calls);
        EXPECT_EQ(hookclockfaults, 0);
    }
}

TEST_F(MusicTest, CustomDelayWithoutAHookWaitsOnce) {
    EXPECT_EQ(customdelay(0, nullptr, 5), 5u);
    EXPECT_EQ(headless::delaycalls(), 0u);
    EXPECT_EQ(customdelay(17767, nullptr, 1000), 18767u) << "the tune's time goes on";
    EXPECT_EQ(headless::delaycalls(), 1u);
    EXPECT_EQ(headless::now_units(), 17767u);
}

TEST_F(MusicTest, GetintReadsDigitsIn16Bits) {
    struct GETINTCASE {
        const char *s;
        int start;
        int value;
        int end;
    };
    const GETINTCASE cases[] = {
        {"L8C", 1, 8, 1},       {"T105O", 1, 105, 3},    {"LC", 1, 0, 0},
        {"32767", 0, 32767, 4}, {"40000", 0, -25536, 4}, {"65536", 0, 0, 4},
        {"70000x", 0, 4464, 4}, {"", 0, 0, -1},
    };
    for (const GETINTCASE &gc : cases) {
        SCOPED_TRACE(gc.s);
        int i = gc.start;
        EXPECT_EQ(getint(gc.s, &i), gc.value);
        EXPECT_EQ(i, gc.end);
    }
}

TEST_F(MusicTest, TruncTakesTheWholePartOfTenDigitsModulo65536) {
    const double inf = std::numeric_limits<double>::infinity();
    struct TRUNCCASE {
        double val;
        int result;
    };
    const TRUNCCASE cases[] = {
        {122500.0, 56964},
        {214375.0, 17767},
        {26796.875, 26796},
        {0.0, 0},
        {65535.0, 65535},
        {65536.0, 0},
        {0.0001, 0},
        // Rounded to ten digits before the whole part is taken.
        {17766.99999999, 17767},
        {65535.99999999, 0},
        // Exponent form of the formatting, read as fixed notation: 10^10 mod 65536.
        {1e10, 58368},
        {9999999999.6, 58368},
        {1.5e12, 38912},
        {3e25, 0},
        // Not durations.
        {1e-5, 0},
        {-1.0, 0},
        {-0.0, 0},
        {inf, 0},
        {std::nan(""), 0},
    };
    for (const TRUNCCASE &tc : cases) {
        SCOPED_TRACE(tc.val);
        EXPECT_EQ(tavoline::trunc(tc.val), tc.result);
    }
}

} // namespace
} // namespace tavoline
