/*
 * Turns the bytes of a PSF1 or PSF2 console font into 256 glyph bitmaps in code page 437 order.
 * loadsystemfont walks the list of paths, loadfont unpacks a file into memory through zlib, and
 * parsefont checks the header, maps Unicode characters to glyph numbers when the font carries a
 * table, and copies out one bitmap per code. Glyphs are written only after the checks have passed,
 * so a rejected file leaves the caller's font as it was.
 */
#include "platform/window/font.h"

#include <algorithm>
#include <dlfcn.h>
#include <unordered_map>
#include <vector>
#include <zlib.h>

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

// Assembles the value byte by byte, so neither the host's byte order nor the alignment of p
// matters. The casts come before the shifts because a top byte of 0x80 or more, shifted by 24,
// would not fit a signed int.
std::uint32_t le32(const unsigned char *p) {
    return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
           (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}

// Unicode character -> first glyph showing it; sequences (combining forms) are skipped.
using UnicodeMap = std::unordered_map<char32_t, std::size_t>;

// The table holds one list per glyph, in glyph order, each closed by a separator, so the glyph
// number is the count of lists finished so far. A table cut short leaves the remaining glyphs
// unmapped, and a lone last byte is ignored.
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
                // Stays set until the separator, since whatever follows in this glyph's list
                // belongs to sequences.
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
            // 0xFF and 0xFE never occur in UTF-8, so both markers can be tested before decoding
            // without hiding a character.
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
    // The size is tested first, so an empty or tiny file is turned away before any byte of it is
    // read.
    if (size >= PSF1_HEADER_BYTES && bytes[0] == PSF1_MAGIC[0] && bytes[1] == PSF1_MAGIC[1]) {
        const unsigned mode = bytes[2];
        glyphs = (mode & PSF1_MODE512) != 0 ? 512 : 256;
        height = bytes[3];
        width = 8;
        glyphbytes = height;
        offset = PSF1_HEADER_BYTES;
        hastable = (mode & (PSF1_MODEHASTAB | PSF1_MODESEQ)) != 0;
    } else if (size >= PSF2_HEADER_BYTES && std::equal(PSF2_MAGIC, PSF2_MAGIC + 4, bytes)) {
        psf2 = true;
        offset = le32(bytes + 8);
        hastable = (le32(bytes + 12) & PSF2_HAS_UNICODE_TABLE) != 0;
        glyphs = le32(bytes + 16);
        glyphbytes = le32(bytes + 20);
        height = le32(bytes + 24);
        width = le32(bytes + 28);
        // Keeps size - offset below from wrapping round, and the bitmaps from starting inside the
        // fixed header.
        if (offset < PSF2_HEADER_BYTES || offset > size) {
            why = "a damaged font header";
            return false;
        }
    } else {
        why = "not a PSF font";
        return false;
    }
    if (width != GLYPH_WIDTH_DOTS || height != GLYPH_HEIGHT_LINES ||
        glyphbytes != GLYPH_HEIGHT_LINES) {
        why = "not an 8x16 font";
        return false;
    }
    if (glyphs < 256 || glyphs > 65536) {
        why = "a font without the 256 glyphs of a code page";
        return false;
    }
    // The rest of the file must hold all the bitmaps: a PSF1 file of 4100 bytes leaves 4096 after
    // its header, and 4096 / 16 = 256 glyphs just pass. Past this check the table's start cannot
    // lie beyond the end of the data.
    if ((size - offset) / glyphbytes < glyphs) {
        why = "a font file cut short";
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
        // Both choices stay inside the bitmaps: the table readers store only numbers below glyphs,
        // and a code is below 256, the fewest glyphs let through. A character mapped to glyph 36
        // has its rows at 36 * 16 = 576.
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
    decltype(&::gzopen) open = nullptr;
    decltype(&::gzread) read = nullptr;
    decltype(&::gzclose) close = nullptr;
};

// The static is filled on the first call only, so a failed load is remembered and not tried again.
// The handle stays open because the function pointers are usable only while the library is loaded.
const Zlib *zlib() {
    static const Zlib loaded = [] {
        Zlib z;
        void *const handle = dlopen("libz.so.1", RTLD_NOW | RTLD_LOCAL);
        if (handle != nullptr) {
            z.open = reinterpret_cast<decltype(&::gzopen)>(dlsym(handle, "gzopen"));
            z.read = reinterpret_cast<decltype(&::gzread)>(dlsym(handle, "gzread"));
            z.close = reinterpret_cast<decltype(&::gzclose)>(dlsym(handle, "gzclose"));
        }
        return z;
    }();
    // A library lacking one of the three functions counts as not loaded, so the caller need only
    // test for null.
    return loaded.open != nullptr && loaded.read != nullptr && loaded.close != nullptr ? &loaded
                                                                                       : nullptr;
}

} // namespace

bool loadfont(const char *path, Font &font, std::string &why) {
    const Zlib *const z = zlib();
    if (z == nullptr) {
        why = "cannot load zlib (libz.so.1) to read the font";
        return false;
    }
    // gzread reads a file that is not gzipped as it is.
    gzFile file = z->open(path, "rb");
    if (file == nullptr) {
        why = std::string("cannot open ") + path;
        return false;
    }
    std::vector<unsigned char> bytes;
    unsigned char buffer[8192];
    int n = 0;
    while ((n = z->read(file, buffer, sizeof buffer)) > 0 && bytes.size() < MAX_FONT_BYTES) {
        bytes.insert(bytes.end(), buffer, buffer + n);
    }
    // gzread gives 0 at the end and a negative number on failure. The file is closed before the
    // result is acted on, so both ways out release it.
    const bool readerror = n < 0;
    z->close(file);
    if (readerror) {
        why = std::string("cannot read ") + path;
        return false;
    }
    if (!parsefont(bytes.data(), bytes.size(), font, why)) {
        why = std::string(path) + ": " + why;
        return false;
    }
    return true;
}

// The first path that loads ends the search, so the order of FONT_PATHS decides between several
// installed fonts.
bool loadsystemfont(Font &font, std::string &why) {
    for (std::size_t i = 0; i < FONT_PATH_COUNT; ++i) {
        if (loadfont(FONT_PATHS[i], font, why)) {
            return true;
        }
    }
    why = std::string("no code page 437 font found (install the package ") + FONT_PACKAGE + ")";
    return false;
}

} // namespace tavoline::window
