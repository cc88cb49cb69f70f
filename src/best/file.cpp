#include "best/file.h"

#include <cerrno>
#include <cstdlib>

#include "best/text.h"
#include "platform/files.h"

namespace tavoline::best {

namespace {

constexpr const char *BEST_DIR = "tavoline";
constexpr const char *BEST_FILE = "best";
constexpr const char *DEFAULT_STATE_DIR = "/.local/state"; // under HOME, the XDG default
constexpr std::size_t MAX_BEST_BYTES = 4096;               // the file is some 40 bytes
// Another game on the account may be saving its best: wait for it this long, then go on.
constexpr int LOCK_PATIENCE_MS = 1000;

std::string dirof(const std::string &path) {
    const std::size_t slash = path.rfind('/');
    return slash == 0 ? "/" : path.substr(0, slash);
}

} // namespace

std::string bestpath(const char *xdgstatehome, const char *home) {
    std::string dir;
    if (xdgstatehome != nullptr && xdgstatehome[0] == '/') {
        dir = xdgstatehome;
    } else if (home != nullptr && home[0] == '/') {
        dir = std::string(home) + DEFAULT_STATE_DIR;
    } else {
        return "";
    }
    while (dir.size() > 1 && dir.back() == '/') {
        dir.pop_back();
    }
    return dir + "/" + BEST_DIR + "/" + BEST_FILE;
}

std::string bestpath() {
    const std::string state = files::statehome();
    return bestpath(state.empty() ? nullptr : state.c_str(), files::homedirectory().c_str());
}

Found readbest(const std::string &path, std::optional<BEST> &best, std::string &warning) {
    best.reset();
    std::string text;
    std::string why;
    if (!files::readwhole(path.c_str(), text, MAX_BEST_BYTES, why)) {
        const int error = errno;
        if (error == ENOENT) {
            return Found::none;
        }
        if (files::notregular(error)) {
            // Someone else's FIFO or directory: neither read, set aside nor replaced.
            warning = "the best score " + path + " " + why +
                      "; it is left as it is and the best score is not kept";
            return Found::refused;
        }
        if (error != EFBIG) {
            warning = "cannot read the best score " + path + ": " + why;
            return Found::unread;
        }
        // Far larger than the file ever is: damaged, as below.
    } else {
        best = parsebest(text);
        if (best) {
            return Found::best;
        }
    }
    const std::string aside = path + ".damaged";
    if (files::rename(path, aside, why)) {
        warning = "the best score " + path + " was damaged; it is kept as " + aside +
                  " and a new best score begins";
    } else {
        warning = "the best score " + path + " is damaged and cannot be set aside (" + why +
                  "); a new best score replaces it";
    }
    return Found::damaged;
}

std::optional<BEST> readbest(const std::string &path, std::string &warning) {
    std::optional<BEST> best;
    readbest(path, best, warning);
    return best;
}

bool writebest(const std::string &path, const BEST &best, std::string &error) {
    std::string failed;
    std::string why;
    if (!files::makedirectories(dirof(path), 0700, failed, why)) {
        error = "cannot write the best score " + path + ": cannot make the directory " + failed +
                " (" + why + ")";
        return false;
    }
    if (!files::replacewhole(path, besttext(best), why)) {
        error = "cannot write the best score " + path + ": " + why;
        return false;
    }
    return true;
}

int lockbest(const std::string &path, std::string &warning) {
    // The directory for the lock; writebest tells what went wrong with it.
    std::string failed;
    std::string why;
    files::makedirectories(dirof(path), 0700, failed, why);
    const std::string lockpath = path + ".lock";
    const int lock = files::lock(lockpath, LOCK_PATIENCE_MS, why);
    if (lock < 0 && files::notregular(errno)) {
        // A planted link or someone's FIFO: never opened, and the best is kept without the lock.
        warning = "the lock " + lockpath + " " + why +
                  "; it is left as it is and the best score is kept without it";
    }
    return lock;
}

void unlockbest(int lock) {
    files::unlock(lock);
}

} // namespace tavoline::best
