// What a frame costs on the wire: the bytes the writer sends for the changes a move makes, on
// terminfo entries every Debian machine has.
#include "platform/terminal/screenwriter.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

namespace tavoline::terminal {
namespace {

constexpr unsigned char BOARD = 0x1F; // white on blue
constexpr unsigned char WORM = 0x1E;  // yellow on blue
constexpr unsigned char TITLE = 0x0F; // white on black
constexpr unsigned char UPPER = 223;  // upper half block
constexpr unsigned char FULL = 219;

struct Fixture {
    Caps caps;
    ScreenWriter writer;
    unsigned char cells[SCREEN_BYTES] = {};
    std::string out;

    explicit Fixture(const char *term, bool unicode = true) {
        setenv("TERM", term, 1);
        std::string error;
        EXPECT_TRUE(loadcaps(STDOUT_FILENO, caps, error)) << error;
        writer.caps = &caps;
        writer.unicode = unicode;
        forgetscreen(writer);
        fill(' ', BOARD);
    }
    void fill(unsigned char code, unsigned char attribute) {
        for (int i = 0; i < SCREEN_CELLS; ++i) {
            cells[2 * i] = code;
            cells[2 * i + 1] = attribute;
        }
    }
    void put(int c, int r, unsigned char code, unsigned char attribute) {
        cells[2 * (r * SCREEN_COLS + c)] = code;
        cells[2 * (r * SCREEN_COLS + c) + 1] = attribute;
    }
    // The bytes of the next frame, with the cursor parked (hidden).
    std::string frame() {
        out.clear();
        writeframe(writer, cells, 80, 25, false, out);
        return out;
    }
};

TEST(ScreenWriter, AFrameWithNoChangeSendsNothing) {
    Fixture f("xterm-256color");
    f.frame();
    EXPECT_EQ(f.frame(), "");
}

// Rows unchanged since the last frame are passed over whole; a cell changed and changed back is
// sent both times, and after the screen is forgotten every cell is sent again.
TEST(ScreenWriter, OnlyTheRowsThatChangedAreSent) {
    Fixture f("xterm-256color");
    const std::string all = f.frame();
    f.put(10, 5, 'A', WORM);
    EXPECT_EQ(f.frame(), "\x1b[6;11H\x1b[38;5;227mA");
    EXPECT_EQ(f.frame(), "");
    f.put(10, 5, ' ', BOARD);
    EXPECT_EQ(f.frame(), "\b ");
    f.put(79, 24, 'Z', WORM); // the last row, whose last cell is looked at cell by cell
    EXPECT_EQ(f.frame(), "\x1b[25;80HZ");
    f.put(79, 24, ' ', BOARD);
    forgetscreen(f.writer);
    EXPECT_EQ(f.frame(), all);
}

TEST(ScreenWriter, AMoveSendsTwoCellsWithTheShortestMotionAndNoRepeatedAttributes) {
    Fixture f("xterm-256color");
    f.put(40, 12, UPPER, WORM);
    f.put(41, 12, UPPER, WORM);
    f.frame();
    // The worm moves right: the tail at column 40 is erased, the head drawn at 42.
    f.put(40, 12, ' ', BOARD);
    f.put(42, 12, UPPER, WORM);
    // The blank needs only its background, which the terminal has; the head's colours are
    // those it had before the blank; one cell lies between them.
    EXPECT_EQ(f.frame(), "\x1b[13;41H \x1b[C\xe2\x96\x80");
}

TEST(ScreenWriter, ColoursAreJoinedIntoOneSequence) {
    Fixture f("xterm-256color");
    f.fill(' ', TITLE);
    f.frame();
    f.put(0, 0, 'A', WORM);
    EXPECT_EQ(f.frame(), "\x1b[H\x1b[38;5;227;48;5;19mA");
}

TEST(ScreenWriter, ABlankSendsOnlyItsBackground) {
    Fixture f("xterm-256color");
    f.fill(' ', TITLE);
    f.frame();
    f.put(0, 0, 'A', WORM); // yellow on blue
    f.frame();
    f.put(10, 0, ' ', 0x4F); // white on red: the foreground is not sent
    EXPECT_EQ(f.frame(), "\x1b[9C\x1b[48;5;124m ");
}

TEST(ScreenWriter, ACellsRewrittenWhereThatIsShorterThanAMotion) {
    Fixture f("xterm-256color");
    f.frame();
    f.put(5, 3, 'a', BOARD);
    f.put(7, 3, 'b', BOARD);
    // One blank between them, already shown in the same colours: writing it again costs 1 byte,
    // a motion 3.
    EXPECT_EQ(f.frame().substr(f.out.find('a')), "a b");
}

TEST(ScreenWriter, ThePictureIsCentredInALargerTerminal) {
    Fixture f("xterm-256color");
    f.writer.rows = 27;
    f.writer.cols = 100;
    f.frame();
    f.put(0, 0, 'x', BOARD);
    EXPECT_EQ(f.frame(), "\x1b[2;11H\x1b[38;5;231mx") << "the blanks so far needed no foreground";
}

TEST(ScreenWriter, TheCursorIsShownWhereTheGamePutsItAndHiddenWhenParked) {
    Fixture f("xterm-256color");
    f.frame();
    std::string out;
    writeframe(f.writer, f.cells, 10, 5, true, out);
    EXPECT_EQ(out, "\x1b[5;10H\x1b[?12l\x1b[?25h");
    out.clear();
    writeframe(f.writer, f.cells, 80, 25, false, out);
    EXPECT_EQ(out, "\x1b[?25l");
}

TEST(ScreenWriter, ACursorThatCannotBeHiddenWaitsInTheBottomRightCell) {
    Fixture f("vt100");
    f.frame();
    std::string out;
    writeframe(f.writer, f.cells, 10, 5, true, out);
    out.clear();
    writeframe(f.writer, f.cells, 80, 25, false, out);
    EXPECT_EQ(out, "\x1b[25;80H");
}

TEST(ScreenWriter, EightColoursDrawBrightForegroundsBold) {
    Fixture f("linux");
    f.fill(' ', TITLE);
    f.frame();
    f.put(0, 0, 'A', WORM);
    EXPECT_EQ(f.frame(), "\x1b[H\x1b[1;33;44mA");
}

struct Glyph {
    unsigned char code;
    const char *unicode;
    const char *ascii;
};

// Outside UTF-8 the halves of a cell stay apart: a player must see which half-row a worm is on.
const Glyph glyphs[] = {
    {FULL, "\u2588", "#"}, {220, "\u2584", "_"}, {UPPER, "\u2580", "\""}, {24, "\u2191", "^"},
    {25, "\u2193", "v"},   {26, "\u2192", ">"},  {27, "\u2190", "<"},     {'A', "A", "A"},
    {0, " ", " "},         {255, " ", " "},      {1, "\u263A", "?"},
};

TEST(ScreenWriter, GlyphsAndTheirStandIns) {
    for (const Glyph &g : glyphs) {
        EXPECT_EQ(glyph(g.code, true), g.unicode) << int(g.code);
        EXPECT_EQ(glyph(g.code, false), g.ascii) << int(g.code);
    }
}

TEST(Caps, ATerminalThatCannotMoveItsCursorIsRefused) {
    setenv("TERM", "dumb", 1);
    Caps caps;
    std::string error;
    EXPECT_FALSE(loadcaps(STDOUT_FILENO, caps, error));
    EXPECT_NE(error.find("dumb"), std::string::npos) << error;
    setenv("TERM", "no-such-terminal", 1);
    EXPECT_FALSE(loadcaps(STDOUT_FILENO, caps, error));
    EXPECT_NE(error.find("no-such-terminal"), std::string::npos) << error;
}

} // namespace
} // namespace tavoline::terminal
