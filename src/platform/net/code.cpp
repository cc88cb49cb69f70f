#include "platform/net/code.h"

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <unistd.h>

namespace tavoline::net {

bool randombytes(std::uint8_t *out, std::size_t count) {
    while (count > 0) {
        const std::size_t take = count < 256 ? count : 256; // getentropy's most a call
        if (getentropy(out, take) != 0) {
            return false;
        }
        out += take;
        count -= take;
    }
    return true;
}

namespace {

constexpr char ALPHABET[] = "0123456789ABCDEFGHJKMNPQRSTVWXYZ";
static_assert(sizeof ALPHABET - 1 == 32);

template <std::size_t N> bool fresh(char (&chars)[N]) {
    std::uint8_t bytes[N];
    if (!randombytes(bytes, sizeof bytes)) {
        return false;
    }
    // 256 is a multiple of 32: the low five bits of a random byte are evenly spread.
    for (std::size_t i = 0; i < N; ++i) {
        chars[i] = ALPHABET[bytes[i] & 31u];
    }
    return true;
}

bool iscodecharof(char c) {
    for (std::size_t i = 0; i < 32; ++i) {
        if (ALPHABET[i] == c) {
            return true;
        }
    }
    return false;
}

template <std::size_t N> bool parseinto(std::string_view typed, char (&chars)[N]) {
    std::size_t n = 0;
    for (const char raw : typed) {
        if (raw == '-' || raw == ' ') {
            continue;
        }
        char c = raw >= 'a' && raw <= 'z' ? static_cast<char>(raw - 'a' + 'A') : raw;
        if (c == 'I' || c == 'L') {
            c = '1';
        } else if (c == 'O') {
            c = '0';
        }
        if (!iscodecharof(c) || n == N) {
            return false;
        }
        chars[n++] = c;
    }
    return n == N;
}

// The code given with --code, or else asked for on the terminal before the game takes it.
bool typedcode(const char *given, std::string &typed) {
    if (given != nullptr) {
        typed = given;
        return true;
    }
    if (isatty(STDIN_FILENO) == 0) {
        std::fprintf(stderr, "tavoline: the code is missing: give it with --code CODE\n");
        return false;
    }
    std::fputs("The host's code: ", stderr);
    char line[64] = {};
    if (std::fgets(line, sizeof line, stdin) == nullptr) {
        std::fputs("\n", stderr);
        return false;
    }
    line[std::strcspn(line, "\r\n")] = '\0';
    typed = line;
    return true;
}

} // namespace

bool makecode(Code &out) {
    return fresh(out.chars);
}

bool makecode(RelayCode &out) {
    return fresh(out.chars);
}

bool iscodechar(char c) {
    return iscodecharof(c);
}

bool parsecode(std::string_view typed, Code &out) {
    return parseinto(typed, out.chars);
}

bool parsecode(std::string_view typed, RelayCode &out) {
    return parseinto(typed, out.chars);
}

std::string showcode(const RelayCode &code) {
    std::string shown;
    for (std::size_t i = 0; i < RELAY_CODE_CHARS; i += 4) {
        shown += i == 0 ? "" : "-";
        shown.append(code.chars + i, 4);
    }
    return shown;
}

std::string showcode(const Code &code) {
    std::string shown(code.chars, CODE_CHARS / 2);
    shown += '-';
    shown.append(code.chars + CODE_CHARS / 2, CODE_CHARS - CODE_CHARS / 2);
    return shown;
}

bool samecode(const Code &a, const char (&b)[CODE_CHARS]) {
    unsigned differ = 0;
    for (std::size_t i = 0; i < CODE_CHARS; ++i) {
        differ |= static_cast<unsigned>(static_cast<unsigned char>(a.chars[i]) ^
                                        static_cast<unsigned char>(b[i]));
    }
    return differ == 0;
}

bool readcode(const char *given, Code &code) {
    std::string typed;
    if (!typedcode(given, typed)) {
        return false;
    }
    if (!parsecode(typed, code)) {
        std::fprintf(stderr,
                     "tavoline: '%s' is not a code: ten letters and digits, as the host "
                     "shows them\n",
                     typed.c_str());
        return false;
    }
    return true;
}

bool readcode(const char *given, RelayCode &code) {
    std::string typed;
    if (!typedcode(given, typed)) {
        return false;
    }
    if (!parsecode(typed, code)) {
        std::fprintf(stderr,
                     "tavoline: '%s' is not a relay's code: sixteen letters and digits, as the "
                     "host shows them\n",
                     typed.c_str());
        return false;
    }
    return true;
}

void hidecode(std::uint8_t *cells, std::string_view shown, std::string_view plain) {
    for (const std::string_view text : {shown, plain}) {
        const int length = static_cast<int>(text.size());
        for (int start = 0; start + length <= CELLS; ++start) {
            int i = 0;
            while (i < length && cells[static_cast<std::size_t>(start + i) * 2] ==
                                     static_cast<std::uint8_t>(text[static_cast<std::size_t>(i)])) {
                ++i;
            }
            if (i < length) {
                continue;
            }
            for (i = 0; i < length; ++i) {
                std::uint8_t &c = cells[static_cast<std::size_t>(start + i) * 2];
                c = c == '-' ? c : static_cast<std::uint8_t>('*');
            }
        }
    }
}

} // namespace tavoline::net
