#include "platform/files.h"

#include <algorithm>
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

namespace tavoline::files {

namespace {

// Takes `fd` only when it is a regular file; otherwise closes it and says why.
int keepregular(int fd, std::string &why) {
    struct stat info = {};
    if (fstat(fd, &info) != 0) {
        const int error = errno;
        why = reason(error);
        close(fd);
        errno = error;
        return -1;
    }
    if (!S_ISREG(info.st_mode)) {
        why = S_ISDIR(info.st_mode) ? "is a directory" : "is not a regular file";
        close(fd);
        errno = S_ISDIR(info.st_mode) ? EISDIR : EINVAL;
        return -1;
    }
    return fd;
}

// The open was made non-blocking so that a FIFO without a writer could not hold it; the file,
// now known to be regular, is read and written as usual.
void makeblocking(int fd) {
    const int flags = fcntl(fd, F_GETFL);
    if (flags >= 0) {
        fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    }
}

} // namespace

std::string reason(int error) {
    switch (error) {
    case ENOENT:
        return "does not exist";
    case EEXIST:
        return "exists";
    case EISDIR:
        return "is a directory";
    case ELOOP:
        return "is a symbolic link";
    case ENOSPC:
        return "the disk is full";
    default:
        return std::strerror(error);
    }
}

int openforreading(const char *path, std::string &why) {
    const int fd = open(path, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        why = reason(errno);
        return -1;
    }
    if (keepregular(fd, why) < 0) {
        return -1;
    }
    makeblocking(fd);
    return fd;
}

bool readwhole(const char *path, std::string &out, std::size_t maxbytes, std::string &why) {
    const int fd = openforreading(path, why);
    if (fd < 0) {
        return false;
    }
    out.clear();
    // Room for the whole file at once, so that a large one is never held twice while it grows.
    struct stat info = {};
    if (fstat(fd, &info) == 0 && info.st_size > 0) {
        out.reserve(std::min(static_cast<std::size_t>(info.st_size), maxbytes));
    }
    char buffer[16384];
    for (;;) {
        const ssize_t n = read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0) {
            const int error = errno;
            why = reason(error);
            close(fd);
            errno = error;
            return false;
        }
        if (n == 0) {
            break;
        }
        if (out.size() + static_cast<std::size_t>(n) > maxbytes) {
            why = "is larger than " + std::to_string(maxbytes) + " bytes";
            close(fd);
            errno = EFBIG;
            return false;
        }
        out.append(buffer, static_cast<std::size_t>(n));
    }
    close(fd);
    return true;
}

int createnew(const char *path, mode_t mode, std::string &why) {
    // O_EXCL with O_CREAT never follows a link at the path, and never opens what exists.
    const int fd =
        open(path, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC, mode);
    if (fd < 0) {
        why = reason(errno);
        return -1;
    }
    return fd;
}

int openorcreate(const char *path, mode_t mode, std::string &why) {
    const int fd =
        open(path, O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, mode);
    if (fd < 0) {
        why = reason(errno);
        return -1;
    }
    if (keepregular(fd, why) < 0) {
        return -1;
    }
    makeblocking(fd);
    return fd;
}

bool notregular(int error) {
    return error == EISDIR || error == EINVAL || error == ELOOP;
}

bool makedirectories(const std::string &dir, mode_t mode, std::string &failed, std::string &why) {
    for (std::size_t at = 1; at <= dir.size(); ++at) {
        if (at != dir.size() && dir[at] != '/') {
            continue;
        }
        const std::string part = dir.substr(0, at);
        if (mkdir(part.c_str(), mode) != 0 && errno != EEXIST) {
            failed = part;
            why = reason(errno);
            return false;
        }
    }
    return true;
}

namespace {

std::string directoryof(const std::string &path) {
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
}

} // namespace

bool writeall(int fd, std::string_view text) {
    std::size_t done = 0;
    while (done < text.size()) {
        const ssize_t n = write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            if (n == 0) {
                errno = ENOSPC; // a write that takes nothing: the disk has no room
            }
            return false;
        }
        done += static_cast<std::size_t>(n);
    }
    return true;
}

bool replacewhole(const std::string &path, const std::string &text, std::string &why) {
    struct stat info = {};
    if (lstat(path.c_str(), &info) == 0 && !S_ISREG(info.st_mode) && !S_ISLNK(info.st_mode)) {
        why = S_ISDIR(info.st_mode) ? "is a directory" : "is not a regular file";
        errno = S_ISDIR(info.st_mode) ? EISDIR : EINVAL;
        return false;
    }
    std::string temp = path + ".XXXXXX";
    const int fd = mkostemp(temp.data(), O_CLOEXEC);
    if (fd < 0) {
        why = reason(errno);
        return false;
    }
    const bool written = writeall(fd, text) && fsync(fd) == 0;
    int error = written ? 0 : errno;
    if (close(fd) != 0 && error == 0) {
        error = errno; // a delayed write's fault comes with the close
    }
    if (error != 0) {
        why = reason(error);
        unlink(temp.c_str());
        errno = error;
        return false;
    }
    if (std::rename(temp.c_str(), path.c_str()) != 0) {
        error = errno;
        why = reason(error);
        unlink(temp.c_str());
        errno = error;
        return false;
    }
    // The rename itself reaches the disk with the directory.
    const int dirfd = open(directoryof(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dirfd >= 0) {
        fsync(dirfd);
        close(dirfd);
    }
    return true;
}

bool rename(const std::string &from, const std::string &to, std::string &why) {
    if (std::rename(from.c_str(), to.c_str()) != 0) {
        why = reason(errno);
        return false;
    }
    return true;
}

int lock(const std::string &path, int patience_ms, std::string &why) {
    // How often a lock held by another process is tried again.
    constexpr auto RETRY = std::chrono::milliseconds(10);
    const int fd = openorcreate(path.c_str(), 0600, why);
    if (fd < 0) {
        return -1;
    }
    const auto giveup = std::chrono::steady_clock::now() + std::chrono::milliseconds(patience_ms);
    while (flock(fd, LOCK_EX | LOCK_NB) != 0) {
        const int error = errno;
        if (error != EWOULDBLOCK || std::chrono::steady_clock::now() >= giveup) {
            why = error == EWOULDBLOCK ? "is held by another process" : reason(error);
            close(fd);
            errno = error;
            return -1;
        }
        std::this_thread::sleep_for(RETRY);
    }
    return fd;
}

void unlock(int lock) {
    if (lock >= 0) {
        close(lock);
    }
}

std::string homedirectory() {
    const char *home = std::getenv("HOME");
    if (home == nullptr || home[0] == '\0') {
        const passwd *pw = getpwuid(getuid());
        home = pw != nullptr ? pw->pw_dir : nullptr;
    }
    return home != nullptr ? home : "";
}

std::string statehome() {
    const char *dir = std::getenv("XDG_STATE_HOME");
    return dir != nullptr ? dir : "";
}

} // namespace tavoline::files
