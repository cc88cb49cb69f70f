// The machine's one round of a back end's wait: the companion's timers bound the sleep, its
// descriptors are slept on after the back end's own, and each side gets back what its own
// descriptors had. The sleep is a test double, so that nothing here waits.
#include "platform/pc/wait.h"

#include <gtest/gtest.h>
#include <vector>

#include "platform/pc/companion.h"

namespace tavoline::pc {
namespace {

const Clock::time_point T0 = Clock::time_point() + std::chrono::hours(1);
constexpr int COMPANION_FD = 100;
constexpr int OWN_FD = 7;

struct Seen {
    Clock::time_point due = Clock::time_point::max(); // the companion's next timer
    std::vector<pollfd> slept;                        // what the sleep was given
    Clock::time_point wake;
    int ready = 0;                 // what the sleep returns; it marks every descriptor ready
    std::vector<short> companions; // the revents the companion was handed
};
Seen seen;

int fakesleep(pollfd *fds, int count, Clock::time_point wake) {
    seen.slept.assign(fds, fds + count);
    seen.wake = wake;
    for (int i = 0; i < count; ++i) {
        fds[i].revents = POLLIN;
    }
    return seen.ready;
}

const Companion COMPANION = {
    .prepare =
        [](Watched &watched, Clock::time_point &due) {
            watched.fds[watched.count++] = {COMPANION_FD, POLLIN, 0};
            due = std::min(due, seen.due);
        },
    .handle =
        [](const Watched &watched, Clock::time_point) {
            seen.companions.clear();
            for (int i = 0; i < watched.count; ++i) {
                seen.companions.push_back(watched.fds[i].revents);
            }
            return true;
        },
    .frame = nullptr,
    .sound = nullptr,
    .read = nullptr,
    .stop = nullptr,
    .key = nullptr,
};

class WaitRoundTest : public ::testing::Test {
  protected:
    void SetUp() override {
        seen = {};
        attach(&COMPANION);
    }
    void TearDown() override { attach(nullptr); }
};

TEST_F(WaitRoundTest, SleepsOnTheBackEndsDescriptorsThenTheCompanionsUntilItsTimer) {
    seen.due = T0 + std::chrono::milliseconds(5);
    seen.ready = 2;
    pollfd own[1] = {{OWN_FD, POLLIN, 0}};
    const Round round = waitround(own, 1, T0 + std::chrono::seconds(1), fakesleep);
    ASSERT_EQ(seen.slept.size(), 2u);
    EXPECT_EQ(seen.slept[0].fd, OWN_FD);
    EXPECT_EQ(seen.slept[1].fd, COMPANION_FD);
    EXPECT_EQ(seen.wake, seen.due) << "the companion's timer did not bound the sleep";
    EXPECT_EQ(own[0].revents, POLLIN) << "the back end did not get its descriptor's news";
    EXPECT_EQ(seen.companions, std::vector<short>{POLLIN});
    EXPECT_TRUE(round.shown);
    EXPECT_EQ(round.ready, 2);
}

TEST_F(WaitRoundTest, AnEarlierWakeStandsAndNothingReadyGivesNoNews) {
    const Clock::time_point wake = T0 + std::chrono::milliseconds(2);
    seen.due = T0 + std::chrono::milliseconds(5);
    seen.ready = 0; // the sleep ended at its time, whatever it left in revents
    pollfd own[1] = {{OWN_FD, POLLIN, 0}};
    waitround(own, 1, wake, fakesleep);
    EXPECT_EQ(seen.wake, wake);
    EXPECT_EQ(own[0].revents, 0);
    EXPECT_EQ(seen.companions, std::vector<short>{0});
}

TEST_F(WaitRoundTest, WithoutCompanionOnlyTheBackEndsDescriptorsAreSleptOn) {
    attach(nullptr);
    pollfd own[2] = {{OWN_FD, POLLIN, 0}, {OWN_FD + 1, POLLIN, 0}};
    const Round round = waitround(own, 2, Clock::time_point::max(), fakesleep);
    EXPECT_EQ(seen.slept.size(), 2u);
    EXPECT_EQ(seen.wake, Clock::time_point::max());
    EXPECT_FALSE(round.shown);
    EXPECT_FALSE(companionwatches());
}

} // namespace
} // namespace tavoline::pc
