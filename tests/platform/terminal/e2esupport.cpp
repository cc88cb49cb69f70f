#include "e2esupport.h"

#include <gtest/gtest.h>

namespace tavoline::testing {

using namespace std::chrono_literals;

void expectgivenback(const TmuxPane &pane) {
    EXPECT_EQ(pane.sttyafter(), pane.sttybefore());
    EXPECT_EQ(pane.flagsafter(), pane.flagsbefore()) << "the shell's descriptor was changed";
    EXPECT_FALSE(pane.alternatescreen()) << "the alternate screen is left on";
    EXPECT_TRUE(pane.cursorvisible()) << "the cursor is left hidden";
}

KeepGoing::KeepGoing(const TmuxPane &pane)
    : pane_(pane), nextturn_(std::chrono::steady_clock::now() + 1s) {}

void KeepGoing::operator()(const Screen &s) {
    static const char *const turns[] = {"Down", "Left", "Up", "Right"};
    const std::string box = TmuxPane::cells(s, 27, 12, 25);
    if (box.find("Push Space") != std::string::npos || box.find("dies") != std::string::npos) {
        pane_.sendkeys("Space");
    } else if (std::chrono::steady_clock::now() >= nextturn_) {
        pane_.sendkeys(turns[turn_++ % 4]);
        nextturn_ += 1s;
    }
}

bool ruvaturned(const Screen &s) {
    if (TmuxPane::cells(s, 13, 0, 9) != "Lives:  5" ||
        TmuxPane::cells(s, 27, 12, 25).find("dies") != std::string::npos) {
        return false;
    }
    for (int r = 2; r < 24 && r < static_cast<int>(s.size()); ++r) {
        const std::u32string &row = s[static_cast<std::size_t>(r)];
        for (int c = 1; c < (r >= 11 && r <= 13 ? 25 : 40) && c < static_cast<int>(row.size());
             ++c) {
            const char32_t cell = row[static_cast<std::size_t>(c)];
            const bool block = cell == U'\u2580' || cell == U'\u2584' || cell == U'\u2588';
            if (block && !(r == 12 && cell == U'\u2584')) {
                return true;
            }
        }
    }
    return false;
}

} // namespace tavoline::testing
