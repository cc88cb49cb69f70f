#include "support/spawn.h"

#include <fcntl.h>
#include <spawn.h>

extern char **environ;

namespace tavoline::testing {

namespace {

std::string nameof(const std::string &word) {
    return word.substr(0, word.find('='));
}

bool leftout(const std::string &name, const std::vector<std::string> &without) {
    for (const std::string &w : without) {
        if (!w.empty() && w.back() == '*' ? name.rfind(w.substr(0, w.size() - 1), 0) == 0
                                          : name == w) {
            return true;
        }
    }
    return false;
}

void redirect(posix_spawn_file_actions_t &actions, int fd, int to) {
    if (to == SPAWN_NULL) {
        posix_spawn_file_actions_addopen(&actions, fd, "/dev/null", O_WRONLY, 0);
    } else if (to >= 0) {
        posix_spawn_file_actions_adddup2(&actions, to, fd);
    }
}

} // namespace

pid_t spawnprogram(const std::vector<std::string> &argv, const std::vector<std::string> &with,
                   const std::vector<std::string> &without, int stdoutfd, int stderrfd) {
    std::vector<std::string> words;
    for (char **e = environ; *e != nullptr; ++e) {
        const std::string name = nameof(*e);
        bool set = false;
        for (const std::string &w : with) {
            set = set || nameof(w) == name;
        }
        if (!set && !leftout(name, without)) {
            words.emplace_back(*e);
        }
    }
    for (const std::string &w : with) {
        std::erase_if(words,
                      [&](const std::string &earlier) { return nameof(earlier) == nameof(w); });
        words.push_back(w);
    }
    std::vector<char *> envp;
    for (std::string &w : words) {
        envp.push_back(w.data());
    }
    envp.push_back(nullptr);
    std::vector<std::string> args = argv;
    std::vector<char *> argp;
    for (std::string &a : args) {
        argp.push_back(a.data());
    }
    argp.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    redirect(actions, 1, stdoutfd);
    redirect(actions, 2, stderrfd);
    pid_t pid = -1;
    if (posix_spawnp(&pid, argp[0], &actions, nullptr, argp.data(), envp.data()) != 0) {
        pid = -1;
    }
    posix_spawn_file_actions_destroy(&actions);
    return pid;
}

} // namespace tavoline::testing
