// The transports' own behaviour: closing the pipes of a child that carries the stream (ssh -W)
// waits for no child on the caller's thread, and leaves no child behind, ended or not.
#include "platform/net/transport.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <fstream>
#include <string>
#include <thread>
#include <unistd.h>

namespace tavoline::net {
namespace {

using namespace std::chrono_literals;

// A child on two pipes, as ssh -W is run: `program` with `argument`.
pid_t startchild(const char *program, const char *argument, int &in, int &out) {
    int tochild[2];
    int fromchild[2];
    EXPECT_EQ(pipe2(tochild, O_CLOEXEC), 0);
    EXPECT_EQ(pipe2(fromchild, O_CLOEXEC), 0);
    const pid_t pid = fork();
    if (pid == 0) {
        dup2(tochild[0], STDIN_FILENO);
        dup2(fromchild[1], STDOUT_FILENO);
        execlp(program, program, argument, static_cast<char *>(nullptr));
        _exit(127);
    }
    close(tochild[0]);
    close(fromchild[1]);
    in = fromchild[0];
    out = tochild[1];
    return pid;
}

// The child's state as the system has it ('R', 'S', 'Z' for one ended and not reaped), or 0 once
// it is gone (reaped).
char stateof(pid_t pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    if (!std::getline(stat, line)) {
        return 0;
    }
    const std::size_t close = line.rfind(')'); // the name may hold blanks
    return close == std::string::npos || close + 2 >= line.size() ? 0 : line[close + 2];
}

// Whether the child is gone within a generous deadline.
bool reapedsoon(pid_t pid) {
    for (const auto until = std::chrono::steady_clock::now() + 20s;
         std::chrono::steady_clock::now() < until;) {
        if (stateof(pid) == 0) {
            return true;
        }
        std::this_thread::sleep_for(10ms);
    }
    return false;
}

// A child that ends on its closed input (cat) and one that does not (sleep): close returns while
// the second still runs, as it waits for neither; both are reaped, the second once told to end.
TEST(PipeTransport, ClosingWaitsForNoChildAndLeavesNone) {
    const struct {
        const char *program;
        const char *argument;
    } children[] = {{"cat", "-"}, {"sleep", "60"}};
    for (const auto &c : children) {
        int in = -1;
        int out = -1;
        const pid_t pid = startchild(c.program, c.argument, in, out);
        ASSERT_GT(pid, 0);
        {
            const auto link = pipetransport(in, out, pid);
            link->close();
            if (std::string(c.program) == "sleep") {
                const char state = stateof(pid);
                EXPECT_NE(state, 0) << "reaped before close returned";
                EXPECT_NE(state, 'Z') << "ended before close returned";
            }
        }
        EXPECT_TRUE(reapedsoon(pid)) << c.program << " is still there, state " << stateof(pid);
        if (stateof(pid) != 0) {
            kill(pid, SIGKILL);
        }
    }
}

} // namespace
} // namespace tavoline::net
