#include "platform/pc/wait.h"

#include <algorithm>
#include <array>
#include <ctime>

#include "platform/pc/companion.h"

namespace tavoline::pc {

namespace {

// The most a back end polls of its own: the terminal its tty and signals, the window its
// connection and wake-up pipe.
constexpr int MAX_OWN = 4;

} // namespace

int pollsleep(pollfd *fds, int count, Clock::time_point wake) {
    timespec timeout{0, 0};
    const bool forever = wake == Clock::time_point::max();
    if (!forever) {
        const Clock::time_point now = Clock::now();
        const auto left = wake > now ? wake - now : Clock::duration::zero();
        const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(left).count();
        timeout = {static_cast<time_t>(ns / 1'000'000'000), static_cast<long>(ns % 1'000'000'000)};
    }
    return ppoll(fds, static_cast<nfds_t>(count), forever ? nullptr : &timeout, nullptr);
}

Round waitround(pollfd *own, int count, Clock::time_point wake, Sleep sleep) {
    count = std::clamp(count, 0, MAX_OWN);
    wake = std::min(wake, companion::prepare());
    const Watched &watched = pc::watched();
    std::array<pollfd, MAX_OWN + MAX_WATCHED> fds{};
    std::copy(own, own + count, fds.begin());
    std::copy(watched.fds, watched.fds + watched.count, fds.begin() + count);
    Round round;
    round.ready = sleep(fds.data(), count + watched.count, wake);
    for (int i = 0; i < count; ++i) {
        own[i].revents = round.ready > 0 ? fds[static_cast<std::size_t>(i)].revents : short{0};
    }
    round.shown = companion::handle(fds.data() + count, round.ready > 0);
    return round;
}

bool companionwatches() {
    return companion::attached();
}

} // namespace tavoline::pc
