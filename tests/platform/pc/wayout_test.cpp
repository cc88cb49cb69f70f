// The machine's way out, on a back end of the test's own that says when it is given back: its
// steps run once and in order, whichever ways out are taken, and the program ends as asked.
#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>

#include "platform/pc/backend.h"
#include "platform/platform.h"

namespace tavoline {
namespace {

int stops = 0;
int leavings = 0;

void show(const unsigned char *, int, int, bool) {}
bool wait(pc::Clock::time_point, bool) {
    return false;
}
void stop() {
    ++stops;
    std::fputs("given back\n", stderr);
}
void leaving() {
    ++leavings;
    std::fputs("left\n", stderr);
}

void startmachine() {
    pc::start(pc::Backend{show, wait, stop}, 0);
    pc::atleaving(leaving);
    stops = 0;
    leavings = 0;
}

TEST(WayOut, StopRunsItsStepsOnce) {
    startmachine();
    EXPECT_TRUE(pc::stop());
    EXPECT_TRUE(pc::stop());
    EXPECT_EQ(stops, 1);
    EXPECT_EQ(leavings, 1);
}

TEST(WayOut, FinishAfterStopOnlyEndsTheProgram) {
    EXPECT_EXIT(
        {
            startmachine();
            pc::stop();
            std::fputs("the message after the steps\n", stderr);
            pc::finish(3);
        },
        ::testing::ExitedWithCode(3), "^given back\nleft\nthe message after the steps\n$");
}

TEST(WayOut, ASignalEndsTheProgramByItselfAfterTheSteps) {
    EXPECT_EXIT(
        {
            startmachine();
            pc::finishbysignal(SIGTERM);
        },
        ::testing::KilledBySignal(SIGTERM), "^given back\nleft\n$");
}

// A signal that comes while leaving finds the steps under way and only ends the program.
void leavingthensignal() {
    leaving();
    pc::finishbysignal(SIGHUP);
}

TEST(WayOut, ASignalWhileLeavingDoesNotRunTheStepsAgain) {
    EXPECT_EXIT(
        {
            startmachine();
            pc::atleaving(leavingthensignal);
            pc::finish(0);
        },
        ::testing::KilledBySignal(SIGHUP), "^given back\nleft\n$");
}

// A failed assertion gives the terminal or the window back so that its message can be read,
// and does nothing else of the way out.
TEST(WayOut, AFailedAssertionGivesTheBackEndBackAndAborts) {
    EXPECT_EXIT(
        {
            startmachine();
            assertfail("x == 1", "file.cpp", 7);
        },
        ::testing::KilledBySignal(SIGABRT),
        "^given back\nAssertion failed: x == 1, file file.cpp, line 7\n$");
}

} // namespace
} // namespace tavoline
