#include "platform/record/record.h"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace tavoline::record {

namespace {

constexpr const char *RECORD_DIR = "tavoline";
constexpr const char *RECORD_FILE = "best";
constexpr const char *DEFAULT_STATE_DIR = "/.local/state"; // under HOME, the XDG default
constexpr std::size_t MAX_RECORD_BYTES = 4096;             // a record is some 40 bytes
// Another game on the account may be saving its record: wait for it this long, then go on.
constexpr auto LOCK_PATIENCE = std::chrono::seconds(1);
constexpr auto LOCK_RETRY = std::chrono::milliseconds(10);

std::atomic<bool> counting{true};
std::atomic<bool> printed{false};

std::string dirof(const std::string &path) {
    const std::size_t slash = path.rfind('/');
    return slash == 0 ? "/" : path.substr(0, slash);
}

std::string why(const char *what, const std::string &path) {
    return std::string(what) + " " + path + ": " + std::strerror(errno);
}

// mkdir -p, each new directory with mode 0700.
bool makedirs(const std::string &dir, std::string &error) {
    for (std::size_t at = 1; at <= dir.size(); ++at) {
        if (at != dir.size() && dir[at] != '/') {
            continue;
        }
        const std::string part = dir.substr(0, at);
        if (mkdir(part.c_str(), 0700) != 0 && errno != EEXIST) {
            error = why("cannot make the directory", part);
            return false;
        }
    }
    return true;
}

bool writeall(int fd, const std::string &text) {
    std::size_t done = 0;
    while (done < text.size()) {
        const ssize_t n = write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            return false;
        }
        done += static_cast<std::size_t>(n);
    }
    return true;
}

// An exclusive lock on PATH.lock for the read and write of the record, or -1 without one.
int lockrecord(const std::string &path) {
    const std::string lockpath = path + ".lock";
    const int fd = open(lockpath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) {
        return -1;
    }
    const auto giveup = std::chrono::steady_clock::now() + LOCK_PATIENCE;
    while (flock(fd, LOCK_EX | LOCK_NB) != 0) {
        if (errno != EWOULDBLOCK || std::chrono::steady_clock::now() >= giveup) {
            close(fd);
            return -1;
        }
        std::this_thread::sleep_for(LOCK_RETRY);
    }
    return fd;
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
    return dir + "/" + RECORD_DIR + "/" + RECORD_FILE;
}

std::string bestpath() {
    const char *home = std::getenv("HOME");
    if (home == nullptr || home[0] == '\0') {
        const passwd *pw = getpwuid(getuid());
        home = pw != nullptr ? pw->pw_dir : nullptr;
    }
    return bestpath(std::getenv("XDG_STATE_HOME"), home);
}

std::optional<BEST> readbest(const std::string &path, std::string &warning) {
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        if (errno != ENOENT) {
            warning = why("cannot read the best record", path);
        }
        return std::nullopt;
    }
    std::string text;
    char buf[512];
    bool readfailed = false;
    for (;;) {
        const ssize_t n = read(fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0) {
            readfailed = true;
            break;
        }
        if (n == 0 || text.size() > MAX_RECORD_BYTES) {
            break;
        }
        text.append(buf, static_cast<std::size_t>(n));
    }
    close(fd);
    if (readfailed) {
        warning = why("cannot read the best record", path);
        return std::nullopt;
    }
    std::optional<BEST> best = parsebest(text);
    if (!best) {
        const std::string aside = path + ".damaged";
        if (std::rename(path.c_str(), aside.c_str()) == 0) {
            warning = "the best record " + path + " was damaged; it is kept as " + aside +
                      " and a new record begins";
        } else {
            warning = "the best record " + path + " is damaged and cannot be set aside (" +
                      std::strerror(errno) + "); a new record replaces it";
        }
    }
    return best;
}

bool writebest(const std::string &path, const BEST &best, std::string &error) {
    const std::string dir = dirof(path);
    if (!makedirs(dir, error)) {
        return false;
    }
    std::string temp = path + ".XXXXXX";
    const int fd = mkostemp(temp.data(), O_CLOEXEC);
    if (fd < 0) {
        error = why("cannot write the best record in", dir);
        return false;
    }
    const bool written = writeall(fd, besttext(best)) && fsync(fd) == 0;
    const int writeerrno = errno;
    if (close(fd) != 0 || !written) {
        errno = written ? errno : writeerrno;
        error = why("cannot write the best record", temp);
        unlink(temp.c_str());
        return false;
    }
    if (std::rename(temp.c_str(), path.c_str()) != 0) {
        error = why("cannot replace the best record", path);
        unlink(temp.c_str());
        return false;
    }
    // The rename itself reaches the disk with the directory.
    const int dirfd = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dirfd >= 0) {
        fsync(dirfd);
        close(dirfd);
    }
    return true;
}

void setcounting(bool counts) {
    counting.store(counts);
}

std::string leaving(const RESULT &result, const std::string &path, bool counts,
                    std::string &warnings) {
    const auto warn = [&warnings](const std::string &message) {
        if (!message.empty()) {
            warnings += "tavoline: " + message + "\n";
        }
    };
    std::optional<BEST> best;
    if (!path.empty()) {
        std::string message;
        makedirs(dirof(path), message); // for the lock; writebest tells what went wrong
        const int lock = lockrecord(path);
        message.clear();
        best = readbest(path, message);
        warn(message);
        if (counts) {
            const BEST after = bestwith(best, result);
            message.clear();
            if ((!best || after != *best) && !writebest(path, after, message)) {
                warn(message);
            }
            best = after;
        }
        if (lock >= 0) {
            close(lock);
        }
    }
    return leavingline(result, best, counts);
}

void printleavingline() {
    if (printed.exchange(true)) {
        return;
    }
    const RESULT result = gameresult();
    if (!result.played) {
        return;
    }
    std::string warnings;
    const std::string line = leaving(result, bestpath(), counting.load(), warnings);
    std::fputs(warnings.c_str(), stderr);
    std::printf("%s\n", line.c_str());
    std::fflush(stdout);
}

} // namespace tavoline::record
