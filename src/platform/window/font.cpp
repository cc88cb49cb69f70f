#include "platform/window/font.h"

#include <algorithm>
#include <cerrno>
#include <dlfcn.h>
#include <unistd.h>
#include <unordered_map>
#include <vector>
#include <zlib.h>

#include "platform/files.h"
#include "platform/pc/cp437.h"
#include "platform/pc/utf8.h"

namespace tavoline::window {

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

// The file formats of the Linux console's fonts, as kbd's psf.h defines them.
constexpr unsigned char PSF1_MAGIC[2] = {0x36, 0x04};
constexpr unsigned PSF1_MODE512 = 0x01;
constexpr unsigned PSF1_MODEHASTAB = 0x02;
constexpr unsigned PSF1_MODESEQ = 0x04;
constexpr std::uint16_t PSF1_SEPARATOR = 0xFFFF;
constexpr std::uint16_t PSF1_STARTSEQ = 0xFFFE;
constexpr std::size_t PSF1_HEADER_BYTES = 4;

constexpr unsigned char PSF2_MAGIC[4] = {0x72, 0xB5, 0x4A, 0x86};
constexpr std::uint32_t PSF2_HAS_UNICODE_TABLE = 0x01;
constexpr unsigned char PSF2_SEPARATOR = 0xFF;
constexpr unsigned char PSF2_STARTSEQ = 0xFE;
constexpr std::size_t PSF2_HEADER_BYTES = 32;

// A font file is a few kilobytes; anything far larger is not one.
constexpr std::size_t MAX_FONT_BYTES = 4 << 20;

std::uint32_t le32(const unsigned char *p) {
    return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
           (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}

// Unicode character -> first glyph showing it; sequences (combining forms) are skipped.
using UnicodeMap = std::unordered_map<char32_t, std::size_t>;

void readpsf1table(const unsigned char *p, const unsigned char *end, std::size_t glyphs,
                   UnicodeMap &map) {
    for (std::size_t glyph = 0; glyph < glyphs && p + 2 <= end; ++glyph) {
        bool insequence = false;
        while (p + 2 <= end) {
            const std::uint16_t u = static_cast<std::uint16_t>(p[0] | (p[1] << 8));
            p += 2;
            if (u == PSF1_SEPARATOR) {
                break;
            }
            if (u == PSF1_STARTSEQ) {
                insequence = true;
            } else if (!insequence) {
                map.emplace(u, glyph);
            }
        }
    }
}

void readpsf2table(const unsigned char *p, const unsigned char *end, std::size_t glyphs,
                   UnicodeMap &map) {
    for (std::size_t glyph = 0; glyph < glyphs && p < end; ++glyph) {
        bool insequence = false;
        while (p < end) {
            if (*p == PSF2_SEPARATOR) {
                ++p;
                break;
            }
            if (*p == PSF2_STARTSEQ) {
                ++p;
                insequence = true;
                continue;
            }
            // One UTF-8 character; a broken one is skipped, and the next byte starts afresh.
            const pc::Utf8Char c = pc::readutf8(p, end);
            p += c.bytes;
            if (c.valid && !insequence) {
                map.emplace(c.ch, glyph);
            }
        }
    }
}

} // namespace

bool parsefont(const unsigned char *bytes, std::size_t size, Font &font, std::string &why) {
    std::size_t glyphs = 0;
    std::size_t glyphbytes = 0;
    std::size_t height = 0;
    std::size_t width = 0;
    std::size_t offset = 0;
    bool hastable = false;
    bool psf2 = false;
    const bool psf2magic = size >= 4 && std::equal(PSF2_MAGIC, PSF2_MAGIC + 4, bytes);
    if (size < PSF1_HEADER_BYTES || (psf2magic && size < PSF2_HEADER_BYTES)) {
        why = "is too short for a PSF font (" + std::to_string(size) + " bytes)";
        return false;
    }
    if (bytes[0] == PSF1_MAGIC[0] && bytes[1] == PSF1_MAGIC[1]) {
        const unsigned mode = bytes[2];
        glyphs = (mode & PSF1_MODE512) != 0 ? 512 : 256;
        height = bytes[3];
        width = 8;
        glyphbytes = height;
        offset = PSF1_HEADER_BYTES;
        hastable = (mode & (PSF1_MODEHASTAB | PSF1_MODESEQ)) != 0;
    } else if (psf2magic) {
        psf2 = true;
        offset = le32(bytes + 8);
        hastable = (le32(bytes + 12) & PSF2_HAS_UNICODE_TABLE) != 0;
        glyphs = le32(bytes + 16);
        glyphbytes = le32(bytes + 20);
        height = le32(bytes + 24);
        width = le32(bytes + 28);
        if (offset < PSF2_HEADER_BYTES || offset > size) {
            why = "has a damaged header (its glyphs at byte " + std::to_string(offset) + " of " +
                  std::to_string(size) + ")";
            return false;
        }
    } else {
        why = "is not a PSF font";
        return false;
    }
    if (width != GLYPH_WIDTH_DOTS || height != GLYPH_HEIGHT_LINES) {
        why = "has glyphs of " + std::to_string(width) + "x" + std::to_string(height) +
              " dots, not 8x16";
        return false;
    }
    if (glyphbytes != GLYPH_HEIGHT_LINES) {
        why = "has a damaged header (" + std::to_string(glyphbytes) + " bytes a glyph of 8x16)";
        return false;
    }
    if (glyphs < 256 || glyphs > 65536) {
        why = "has " + std::to_string(glyphs) + " glyphs, not the 256 of a code page";
        return false;
    }
    if ((size - offset) / glyphbytes < glyphs) {
        why = "is cut short (" + std::to_string(size) + " bytes, its glyphs end at byte " +
              std::to_string(offset + glyphs * glyphbytes) + ")";
        return false;
    }
    const unsigned char *const bitmaps = bytes + offset;
    UnicodeMap map;
    if (hastable) {
        const unsigned char *const table = bitmaps + glyphs * glyphbytes;
        if (psf2) {
            readpsf2table(table, bytes + size, glyphs, map);
        } else {
            readpsf1table(table, bytes + size, glyphs, map);
        }
    }
    for (int code = 0; code < 256; ++code) {
        std::size_t glyph = static_cast<std::size_t>(code);
        if (const auto found = map.find(pc::cp437tounicode(static_cast<unsigned char>(code)));
            found != map.end()) {
            glyph = found->second;
        }
        const unsigned char *const rows = bitmaps + glyph * glyphbytes;
        std::copy(rows, rows + GLYPH_HEIGHT_LINES,
                  font.glyphs[static_cast<std::size_t>(code)].begin());
    }
    // The PC shows code 0 as a blank, whatever the font's first glyph is.
    font.glyphs[0].fill(0);
    return true;
}

namespace {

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

} // namespace tavoline::window
