// Hand-written rather than left to curses, which sends the cursor motion in a write of its own
// and keeps copies of the screen of its own on top of ours; the game's picture is 2000 cells with
// a handful changing a move, and the writer's two records (what each cell shows, the cells the
// last frame came from, to pass over unchanged rows) are all it takes to send them.
#include "platform/terminal/screenwriter.h"

#include <cstdio>
#include <cstring>
#include <vector>

#include "platform/pc/cp437.h"
#include "platform/pc/utf8.h"

namespace tavoline::terminal {

namespace {

constexpr std::uint32_t NOT_SENT = 0xFFFFFFFF; // no cell has this value
constexpr int MAX_REPEATS = 8;                 // one-step motions worth counting

bool blank(unsigned char code) {
    return code == ' ' || code == 0 || code == 255;
}

// n times a one-step motion, or nothing when there is none or it is too long to be worth it.
std::string repeated(const std::string &step, int n) {
    if (step.empty() || n > MAX_REPEATS) {
        return {};
    }
    std::string out;
    for (int i = 0; i < n; ++i) {
        out += step;
    }
    return out;
}

void consider(std::string &best, bool &have, const std::string &candidate) {
    if (!candidate.empty() && (!have || candidate.size() < best.size())) {
        best = candidate;
        have = true;
    }
}

// The shortest way along the row from column `from` to column `to` (0-based), moving only;
// false when the terminal has none.
bool horizontal(const Caps &caps, int from, int to, std::string &best) {
    best.clear();
    if (from == to) {
        return true;
    }
    bool have = false;
    if (to > from) {
        consider(best, have, repeated(caps.cuf1, to - from));
        if (!caps.cuf.empty()) {
            consider(best, have, filled(caps, Motion::cuf, to - from));
        }
    } else {
        consider(best, have, repeated(caps.cub1, from - to));
        if (!caps.cub.empty()) {
            consider(best, have, filled(caps, Motion::cub, from - to));
        }
        std::string fromleft;
        // From the left edge only where a carriage return alone is shorter than the best yet.
        if (!caps.cr.empty() && (!have || caps.cr.size() < best.size()) &&
            horizontal(caps, 0, to, fromleft)) {
            consider(best, have, caps.cr + fromleft);
        }
    }
    if (!caps.hpa.empty()) {
        consider(best, have, filled(caps, Motion::hpa, to));
    }
    return have;
}

std::string vertical(const Caps &caps, int from, int to) {
    if (from == to) {
        return {};
    }
    std::string best;
    bool have = false;
    if (to > from) {
        consider(best, have, repeated(caps.cud1, to - from));
        if (!caps.cud.empty()) {
            consider(best, have, filled(caps, Motion::cud, to - from));
        }
    } else {
        consider(best, have, repeated(caps.cuu1, from - to));
        if (!caps.cuu.empty()) {
            consider(best, have, filled(caps, Motion::cuu, from - to));
        }
    }
    if (!caps.vpa.empty()) {
        consider(best, have, filled(caps, Motion::vpa, to));
    }
    return have ? best : std::string();
}

// The parameters of an SGR sequence (CSI ... m), or false when `s` is not one.
bool sgrparams(const std::string &s, std::string &params) {
    if (s.size() < 3 || s[0] != '\x1b' || s[1] != '[' || s.back() != 'm') {
        return false;
    }
    params.clear();
    for (std::size_t i = 2; i + 1 < s.size(); ++i) {
        const char ch = s[i];
        if ((ch < '0' || ch > '9') && ch != ';' && ch != ':') {
            return false;
        }
        params += ch;
    }
    if (params.empty()) {
        params += '0';
    }
    return true;
}

// The attribute changes joined into one sequence where all of them are SGR sequences.
void appendjoined(std::string &out, const std::vector<const std::string *> &pieces) {
    std::string joined = "\x1b[";
    bool first = true;
    for (const std::string *piece : pieces) {
        std::string params;
        if (!sgrparams(*piece, params)) {
            for (const std::string *p : pieces) {
                out += *p;
            }
            return;
        }
        joined += first ? params : ";" + params;
        first = false;
    }
    if (!pieces.empty()) {
        out += joined + "m";
    }
}

// Brings the terminal's attributes to what cell `attribute` needs; for a blank, only what
// shows: the background and reverse video.
void setattributes(ScreenWriter &w, unsigned char attribute, bool isblank, std::string &out) {
    const Caps &caps = *w.caps;
    const TermColours want = terminalcolours(attribute, caps.depth);
    const int fgpc = attribute & 0x0F;
    const int bgpc = (attribute >> 4) & 0x07;
    TermColours &have = w.sgr;
    const bool blinkoff = have.blink && !want.blink && !isblank;
    const bool boldoff = have.bold && !want.bold && !isblank;
    std::vector<const std::string *> pieces;
    if (!w.sgrknown || boldoff || blinkoff || (have.reverse && !want.reverse)) {
        pieces.push_back(&caps.sgr0);
        have = TermColours{-1, -1, false, false, false};
        w.sgrknown = true;
    }
    if (want.bold && !have.bold && !isblank && !caps.bold.empty()) {
        pieces.push_back(&caps.bold);
        have.bold = true;
    }
    if (want.reverse && !have.reverse && !caps.rev.empty()) {
        pieces.push_back(&caps.rev);
        have.reverse = true;
    }
    if (want.blink && !have.blink && !isblank && !caps.blink.empty()) {
        pieces.push_back(&caps.blink);
        have.blink = true;
    }
    if (want.fg >= 0 && want.fg != have.fg && !isblank) {
        pieces.push_back(&caps.fg[fgpc]);
        have.fg = want.fg;
    }
    if (want.bg >= 0 && want.bg != have.bg) {
        pieces.push_back(&caps.bg[bgpc]);
        have.bg = want.bg;
    }
    appendjoined(out, pieces);
}

// What it costs to reach column `to` of the cursor's row by writing the cells in between again,
// as they are: possible when they need no attribute change. -1 when it is not, or when it would
// cost `limit` bytes or more.
int rewritecost(const ScreenWriter &w, int top, int left, int to, std::string *bytes,
                std::size_t limit) {
    if (!w.cursorknown || to <= w.col || w.row < top || w.row >= top + SCREEN_ROWS ||
        w.col < left) {
        return -1;
    }
    int cost = 0;
    for (int c = w.col; c < to; ++c) {
        const std::uint32_t cell = w.sent[(w.row - top) * SCREEN_COLS + (c - left)];
        if (cell == NOT_SENT) {
            return -1;
        }
        const auto code = static_cast<unsigned char>(cell & 0xFF);
        const auto attribute = static_cast<unsigned char>(cell >> 8);
        const TermColours tc = terminalcolours(attribute, w.caps->depth);
        const bool isblank = blank(code);
        const TermColours &have = w.sgr;
        if (tc.bg != have.bg || tc.reverse != have.reverse ||
            (!isblank && (tc.fg != have.fg || tc.bold != have.bold || tc.blink != have.blink))) {
            return -1;
        }
        const std::string g = glyph(code, w.unicode);
        cost += static_cast<int>(g.size());
        if (static_cast<std::size_t>(cost) >= limit) {
            return -1;
        }
        if (bytes != nullptr) {
            *bytes += g;
        }
    }
    return cost;
}

void moveto(ScreenWriter &w, int top, int left, int row, int col, std::string &out) {
    const Caps &caps = *w.caps;
    if (w.cursorknown && w.row == row && w.col == col) {
        return;
    }
    std::string best = filled(caps, Motion::cup, row, col);
    if (row == 0 && col == 0 && !caps.home.empty() && caps.home.size() < best.size()) {
        best = caps.home;
    }
    if (w.cursorknown) {
        const std::string v = vertical(caps, w.row, row);
        std::string h;
        // Each way is looked at only where it could still be shorter than the best yet.
        if ((w.row == row || !v.empty()) && v.size() < best.size() &&
            horizontal(caps, w.col, col, h) && v.size() + h.size() < best.size()) {
            best = v + h;
        }
        if (w.row == row && rewritecost(w, top, left, col, nullptr, best.size()) >= 0) {
            const std::size_t limit = best.size();
            best.clear();
            rewritecost(w, top, left, col, &best, limit);
        }
    }
    out += best;
    w.cursorknown = true;
    w.row = row;
    w.col = col;
}

// The cursor has moved one column on; at the last column the terminal's wrap rules differ, so
// the place is forgotten.
void advance(ScreenWriter &w) {
    if (++w.col >= w.cols) {
        w.cursorknown = false;
    }
}

} // namespace

std::string glyph(unsigned char code, bool unicode) {
    if (blank(code)) {
        return " ";
    }
    if (unicode) {
        return pc::utf8(pc::cp437tounicode(code));
    }
    if (code >= 32 && code < 127) {
        return std::string(1, static_cast<char>(code));
    }
    // Stand-ins that keep the upper and lower halves of a cell apart, as the board needs.
    switch (code) {
    case 219:
        return "#";
    case 220:
        return "_";
    case 223:
        return "\"";
    case 221:
        return "[";
    case 222:
        return "]";
    case 24:
        return "^";
    case 25:
        return "v";
    case 26:
        return ">";
    case 27:
        return "<";
    default:
        return "?";
    }
}

void forgetscreen(ScreenWriter &w) {
    for (std::uint32_t &cell : w.sent) {
        cell = NOT_SENT;
    }
    w.givenvalid = false;
    w.cursorknown = false;
    w.sgrknown = false;
    w.cursorstate = -1;
}

void writeclear(ScreenWriter &w, std::string &out) {
    forgetscreen(w);
    // The terminal's own colours for what lies around the picture.
    out += w.caps->sgr0;
    w.sgrknown = true;
    w.sgr = TermColours{-1, -1, false, false, false};
    out += w.caps->clear;
}

void writeframe(ScreenWriter &w, const unsigned char *cells, int cursorx, int cursory,
                bool cursorshown, std::string &out) {
    const Caps &caps = *w.caps;
    const int top = (w.rows - SCREEN_ROWS) / 2;
    const int left = (w.cols - SCREEN_COLS) / 2;
    // Writing the terminal's last cell scrolls a terminal that wraps at once.
    const bool lastcellscrolls = caps.am && !caps.xenl && caps.rmam.empty() &&
                                 top + SCREEN_ROWS == w.rows && left + SCREEN_COLS == w.cols;
    constexpr int ROW_BYTES = SCREEN_COLS * 2;
    for (int r = 0; r < SCREEN_ROWS; ++r) {
        // A row as it was in the last frame has every cell sent already; the last row is always
        // looked at cell by cell, as its last cell may be one that is never sent.
        if (w.givenvalid && r < SCREEN_ROWS - 1 &&
            std::memcmp(cells + r * ROW_BYTES, w.given + r * ROW_BYTES, ROW_BYTES) == 0) {
            continue;
        }
        for (int i = r * SCREEN_COLS; i < (r + 1) * SCREEN_COLS; ++i) {
            const unsigned char code = cells[2 * i];
            const unsigned char attribute = cells[2 * i + 1];
            const std::uint32_t cell = static_cast<std::uint32_t>(attribute) << 8 | code;
            if (w.sent[i] == cell || (lastcellscrolls && i == SCREEN_CELLS - 1)) {
                continue;
            }
            moveto(w, top, left, top + r, left + i % SCREEN_COLS, out);
            setattributes(w, attribute, blank(code), out);
            out += glyph(code, w.unicode);
            w.sent[i] = cell;
            advance(w);
        }
    }
    std::memcpy(w.given, cells, SCREEN_BYTES);
    w.givenvalid = true;
    if (cursorshown) {
        moveto(w, top, left, top + cursory - 1, left + cursorx - 1, out);
        if (w.cursorstate != 1) {
            out += caps.cnorm;
            w.cursorstate = 1;
        }
    } else if (!caps.civis.empty()) {
        if (w.cursorstate != 0) {
            out += caps.civis;
            w.cursorstate = 0;
        }
    } else {
        // A cursor that cannot be hidden waits in the bottom-right cell, away from the worms.
        moveto(w, top, left, top + SCREEN_ROWS - 1, left + SCREEN_COLS - 1, out);
        w.cursorstate = 1;
    }
}

void writetoosmall(ScreenWriter &w, std::string &out) {
    writeclear(w, out);
    char text[160];
    std::snprintf(text, sizeof text,
                  "Tavoline needs a terminal of at least 80x25; this one is %dx%d. Please make "
                  "it larger.",
                  w.cols, w.rows);
    // Words on as many centred lines as the terminal is wide.
    std::vector<std::string> lines;
    std::string line;
    const std::size_t width = w.cols > 0 ? static_cast<std::size_t>(w.cols) : 1;
    for (const char *p = text; *p != '\0';) {
        const char *end = std::strchr(p, ' ');
        const std::string word = end ? std::string(p, end) : std::string(p);
        if (!line.empty() && line.size() + 1 + word.size() > width) {
            lines.push_back(line);
            line.clear();
        }
        if (!line.empty()) {
            line += ' ';
        }
        line += word.substr(0, width);
        p = end ? end + 1 : p + word.size();
    }
    lines.push_back(line);
    const int count = static_cast<int>(lines.size());
    const int first = w.rows > count ? (w.rows - count) / 2 : 0;
    for (int i = 0; i < count && first + i < w.rows; ++i) {
        const std::string &shown = lines[static_cast<std::size_t>(i)];
        const int col = (w.cols - static_cast<int>(shown.size())) / 2;
        out += expand(w.caps->cup, first + i, col > 0 ? col : 0);
        out += shown;
    }
    w.cursorknown = false;
    if (!w.caps->civis.empty()) {
        out += w.caps->civis;
        w.cursorstate = 0;
    }
}

} // namespace tavoline::terminal
