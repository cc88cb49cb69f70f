#include "platform/pc/fontfile.h"

#include <cerrno>
#include <dlfcn.h>
#include <unistd.h>
#include <vector>
#include <zlib.h>

#include "platform/files.h"

namespace tavoline::pc {

const char *const FONT_PATHS[] = {
    // console-data (GPL-2): the VGA ROM's 8x16 font in code page order.
    "/usr/share/consolefonts/default8x16.psf.gz",
    // kbd (GPL-2) as other distributions install it: the same font with a Unicode table.
    "/usr/share/kbd/consolefonts/default8x16.psfu.gz",
    // console-setup-linux (GPL-2): a VGA-derived font ordered by Unicode.
    "/usr/share/consolefonts/Uni2-VGA16.psf.gz",
};
const std::size_t FONT_PATH_COUNT = sizeof FONT_PATHS / sizeof FONT_PATHS[0];

namespace {

// A font file is a few kilobytes; anything far larger is not one.
constexpr std::size_t MAX_FONT_BYTES = 4 << 20;

// zlib, loaded by name with the window: a game in a terminal never reads a font and does not
// load it at start.
struct Zlib {
    decltype(&::gzdopen) dopen = nullptr;
    decltype(&::gzread) read = nullptr;
    decltype(&::gzerror) error = nullptr;
    decltype(&::gzclose) close = nullptr;
};

const Zlib *zlib() {
    static const Zlib loaded = [] {
        Zlib z;
        void *const handle = dlopen("libz.so.1", RTLD_NOW | RTLD_LOCAL);
        if (handle != nullptr) {
            z.dopen = reinterpret_cast<decltype(&::gzdopen)>(dlsym(handle, "gzdopen"));
            z.read = reinterpret_cast<decltype(&::gzread)>(dlsym(handle, "gzread"));
            z.error = reinterpret_cast<decltype(&::gzerror)>(dlsym(handle, "gzerror"));
            z.close = reinterpret_cast<decltype(&::gzclose)>(dlsym(handle, "gzclose"));
        }
        return z;
    }();
    return loaded.dopen != nullptr && loaded.read != nullptr && loaded.error != nullptr &&
                   loaded.close != nullptr
               ? &loaded
               : nullptr;
}

constexpr const char *NO_ZLIB = "cannot load zlib (libz.so.1) to read the font";

// The font's file through the program's one way of opening files: only a regular file is taken
// (a symbolic link to one too), and a FIFO or a device never holds the open; `missing` says that
// nothing is at the path. `why` names the file and says what is wrong with it.
bool readfont(const Zlib &z, const char *path, Font &font, std::string &why, bool &missing) {
    const std::string named = std::string("the font ") + path + " ";
    std::string reason;
    const int fd = files::openforreading(path, reason);
    if (fd < 0) {
        missing = errno == ENOENT;
        // The reasons of the program's own ("is a directory") read on from the name.
        const bool own = reason.rfind("is ", 0) == 0 || reason.rfind("does ", 0) == 0;
        why = named + (own ? reason : "cannot be opened (" + reason + ")");
        return false;
    }
    missing = false;
    // gzread reads a file that is not gzipped as it is.
    gzFile file = z.dopen(fd, "rb");
    if (file == nullptr) {
        close(fd);
        why = named + "cannot be read (no memory for zlib)";
        return false;
    }
    std::vector<unsigned char> bytes;
    unsigned char buffer[8192];
    int n = 0;
    bool toolarge = false;
    while ((n = z.read(file, buffer, sizeof buffer)) > 0) {
        if (bytes.size() + static_cast<std::size_t>(n) > MAX_FONT_BYTES) {
            toolarge = true;
            break;
        }
        bytes.insert(bytes.end(), buffer, buffer + n);
    }
    // A gzip stream cut short ends like a whole one, with the fault kept for gzerror.
    const int systemerror = errno;
    int error = Z_OK;
    const char *const message = z.error(file, &error);
    if (!toolarge && (n < 0 || error != Z_OK)) {
        // zlib's message starts with the file as it knows it, "<fd:3>: ".
        std::string text = message != nullptr ? message : "";
        if (const std::size_t colon = text.find(": ");
            text.rfind("<fd:", 0) == 0 && colon != std::string::npos) {
            text.erase(0, colon + 2);
        }
        why = named + (error == Z_ERRNO ? "cannot be read (" + files::reason(systemerror) + ")"
                                        : "has damaged gzip data (" + text + ")");
        z.close(file);
        return false;
    }
    z.close(file);
    if (toolarge) {
        why = named + "is larger than " + std::to_string(MAX_FONT_BYTES) + " bytes, not a font";
        return false;
    }
    if (!parsefont(bytes.data(), bytes.size(), font, reason)) {
        why = named + reason;
        return false;
    }
    return true;
}

} // namespace

bool loadfont(const char *path, Font &font, std::string &why) {
    const Zlib *const z = zlib();
    if (z == nullptr) {
        why = NO_ZLIB;
        return false;
    }
    bool missing = false;
    return readfont(*z, path, font, why, missing);
}

bool loadfirstfont(const char *const *paths, std::size_t count, Font &font, std::string &why) {
    const Zlib *const z = zlib();
    if (z == nullptr) {
        why = NO_ZLIB;
        return false;
    }
    std::string first; // what is wrong with the first font that is there
    for (std::size_t i = 0; i < count; ++i) {
        std::string reason;
        bool missing = false;
        if (readfont(*z, paths[i], font, reason, missing)) {
            return true;
        }
        if (!missing && first.empty()) {
            first = reason;
        }
    }
    const std::string install = std::string("(install the package ") + FONT_PACKAGE + ")";
    why = first.empty() ? "no code page 437 font found " + install
                        : first + ", and no other code page 437 font is there " + install;
    return false;
}

bool loadsystemfont(Font &font, std::string &why) {
    return loadfirstfont(FONT_PATHS, FONT_PATH_COUNT, font, why);
}

} // namespace tavoline::pc
