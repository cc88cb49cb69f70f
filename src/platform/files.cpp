#include "platform/files.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tavoline::files {

namespace {

// Takes `fd` only when it is a regular file; otherwise closes it and says why.
int keepregular(int fd, std::string &why) {
    struct stat info {};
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

} // namespace tavoline::files
