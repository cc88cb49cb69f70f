#include "game/status.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "game/game.h"
#include "screen/video.h"

namespace tavoline {

namespace {

// Worm 1's figures, its label, the level, worm 0's label and figures: 80 characters while every
// value keeps to its field's width.
constexpr const char *STATUS_FORMAT =
    "%11ld  Lives: %2d  %8s    Level: %2d   %8s  Lives: %2d  %11ld";

constexpr int STATUS_COLS = SCREEN_COLS;
// With one worm only the part from "Level: " on is shown; worm 1's part is 36 characters long
// because worm 1 keeps its 5 lives and 0 points while it is out of play.
constexpr int ONEWORM_SKIP = 36;
// Room for every value at its widest (scores of -2147483648, lives of -32768, level 255), so that
// the one-worm part is never cut: the formatted line can reach 89 characters.
constexpr int STATUS_BUFSIZE = 96;

// The blanks between the two-worm line's seven fields, as the format has them, and the order in
// which a line too long for the screen gives them up: the four before "Level:" first, then the
// three after the level, then the others from the left. One blank always stays.
constexpr int GAPS = 6;
constexpr int GAP_BLANKS[GAPS] = {2, 2, 4, 3, 2, 2};
constexpr int GAP_ORDER[GAPS] = {2, 3, 0, 1, 4, 5};

// The two-worm line with every figure whole in 80 columns: lives of -10 or below (at most
// -32768) and a level of 100 or more need up to 9 characters more than their fields' widths,
// and the gaps have 9 to spare.
void fitline(char *line, std::size_t size) {
    char fields[7][24];
    std::snprintf(fields[0], sizeof fields[0], "%11ld", static_cast<long>(game.worm[1].score));
    std::snprintf(fields[1], sizeof fields[1], "Lives: %2d", game.worm[1].lives);
    std::snprintf(fields[2], sizeof fields[2], "%8s", game.worm[1].name);
    std::snprintf(fields[3], sizeof fields[3], "Level: %2d", game.currentlevel);
    std::snprintf(fields[4], sizeof fields[4], "%8s", game.worm[0].name);
    std::snprintf(fields[5], sizeof fields[5], "Lives: %2d", game.worm[0].lives);
    std::snprintf(fields[6], sizeof fields[6], "%11ld", static_cast<long>(game.worm[0].score));
    int gaps[GAPS];
    int length = 0;
    for (int i = 0; i < GAPS; ++i) {
        gaps[i] = GAP_BLANKS[i];
        length += gaps[i];
    }
    for (const char *field : fields) {
        length += static_cast<int>(std::strlen(field));
    }
    for (const int gap : GAP_ORDER) {
        while (length > STATUS_COLS && gaps[gap] > 1) {
            --gaps[gap];
            --length;
        }
    }
    // Put together piece by piece, each bounded by the room left: the fields at their widest and
    // one blank between each make 80 characters, but the compiler cannot follow the gaps' sum and
    // takes a formatted line for one that may be cut.
    std::size_t at = 0;
    const auto put = [&](const char *text, std::size_t count) {
        count = std::min(count, size - 1 - at);
        std::memcpy(line + at, text, count);
        at += count;
    };
    for (int i = 0; i <= GAPS; ++i) {
        put(fields[i], std::strlen(fields[i]));
        if (i < GAPS) {
            static constexpr char BLANKS[] = "        ";
            put(BLANKS, static_cast<std::size_t>(gaps[i]));
        }
    }
    line[at] = '\0';
}

// The line last shown, and the figures it was made from: it is shown on every tick of play and
// changes only when a figure does, and formatting it afresh cost more than the rest of the tick.
struct StatusLine {
    bool valid = false;
    std::uint8_t maxworms = 0;
    std::uint8_t currentlevel = 0;
    std::int32_t score[2] = {};
    std::int16_t lives[2] = {};
    char name[2][sizeof game.worm[0].name] = {};
    char line[STATUS_BUFSIZE] = {};
    int from = 0; // where the part shown begins
};

StatusLine made;

bool sameasmade() {
    if (!made.valid || made.maxworms != game.maxworms || made.currentlevel != game.currentlevel) {
        return false;
    }
    for (int n = 0; n < 2; ++n) {
        if (made.score[n] != game.worm[n].score || made.lives[n] != game.worm[n].lives ||
            std::memcmp(made.name[n], game.worm[n].name, sizeof made.name[n]) != 0) {
            return false;
        }
    }
    return true;
}

void makeline() {
    made.valid = true;
    made.maxworms = game.maxworms;
    made.currentlevel = game.currentlevel;
    for (int n = 0; n < 2; ++n) {
        made.score[n] = game.worm[n].score;
        made.lives[n] = game.worm[n].lives;
        std::memcpy(made.name[n], game.worm[n].name, sizeof made.name[n]);
    }
    char *const line = made.line;
    std::snprintf(line, sizeof made.line, STATUS_FORMAT, static_cast<long>(game.worm[1].score),
                  game.worm[1].lives, game.worm[1].name, game.currentlevel, game.worm[0].name,
                  game.worm[0].lives, static_cast<long>(game.worm[0].score));
    if (game.maxworms == 2) {
        if (std::strlen(line) > STATUS_COLS) {
            fitline(line, sizeof made.line);
        }
        line[STATUS_COLS] = '\0'; // never drawn past the screen's edge
        made.from = 0;
    } else {
        made.from = ONEWORM_SKIP;
    }
}

} // namespace

void showstatus() {
    settextcolor(game.bgcolor, game.fgcolor);
    if (!sameasmade()) {
        makeline();
    }
    dispstr(made.line + made.from, 0, 0);
}

} // namespace tavoline
