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

} // namespace tavoline::testing
