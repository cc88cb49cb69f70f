#include "platform/pc/font.h"

#include <algorithm>
#include <unordered_map>

#include "platform/pc/cp437.h"
#include "platform/pc/utf8.h"

namespace tavoline::pc {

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
            const Utf8Char c = readutf8(p, end);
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
        if (const auto found = map.find(cp437tounicode(static_cast<unsigned char>(code)));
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

} // namespace tavoline::pc
