#include "platform/net/code.h"

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <sys/random.h>
#include <unistd.h>

namespace tavoline::net {

namespace {

constexpr char ALPHABET[] = "0123456789ABCDEFGHJKMNPQRSTVWXYZ";
static_assert(sizeof ALPHABET - 1 == 32);

} // namespace

bool makecode(Code &out) {
    std::uint8_t bytes[CODE_CHARS];
    std::size_t got = 0;
    while (got < sizeof bytes) {
        const ssize_t n = getrandom(bytes + got, sizeof bytes - got, 0);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            return false;
        }
        got += static_cast<std::size_t>(n);
    }
    // 256 is a multiple of 32: the low five bits of a random byte are evenly spread.
    for (std::size_t i = 0; i < CODE_CHARS; ++i) {
        out.chars[i] = ALPHABET[bytes[i] & 31u];
    }
    return true;
}

bool iscodechar(char c) {
    for (std::size_t i = 0; i < 32; ++i) {
        if (ALPHABET[i] == c) {
            return true;
        }
    }
    return false;
}

bool parsecode(std::string_view typed, Code &out) {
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
        if (!iscodechar(c) || n == CODE_CHARS) {
            return false;
        }
        out.chars[n++] = c;
    }
    return n == CODE_CHARS;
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
    char typed[64] = {};
    if (given == nullptr) {
        if (isatty(STDIN_FILENO) == 0) {
            std::fprintf(stderr, "tavoline: the code is missing: give it with --code CODE\n");
            return false;
        }
        std::fputs("The host's code: ", stderr);
        if (std::fgets(typed, sizeof typed, stdin) == nullptr) {
            std::fputs("\n", stderr);
            return false;
        }
        typed[std::strcspn(typed, "\r\n")] = '\0';
        given = typed;
    }
    if (!parsecode(given, code)) {
        std::fprintf(stderr,
                     "tavoline: '%s' is not a code: ten letters and digits, as the host "
                     "shows them\n",
                     given);
        return false;
    }
    return true;
}

} // namespace tavoline::net
