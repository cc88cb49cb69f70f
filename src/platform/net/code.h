// The codes that let a remote in: a join code for the guest's seat and a watch code for the
// watchers, made fresh for each game from the system's random source. Ten characters of
// Crockford's base 32 (digits and upper-case letters without I, L, O and U, so that none is read
// as another) carry 50 bits: at the few guesses a second that the host lets one address make,
// finding one would take far longer than any game lasts. Shown as two groups of five,
// "7KQ2M-9XH4C"; typed in any case, with or without the hyphen, I and L read as 1 and O as 0.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/net/protocol.h"

namespace tavoline::net {

struct Code {
    char chars[CODE_CHARS] = {};
};

// The codes of a game through a relay (relay.h): sixteen characters, 80 bits, for a relay that
// records everything may guess offline at its own pace. Shown in four groups of four,
// "7KQ2-M9XH-4CAB-ZZ12", typed as the direct codes are.
inline constexpr std::size_t RELAY_CODE_CHARS = 16;
struct RelayCode {
    char chars[RELAY_CODE_CHARS] = {};
};
bool makecode(RelayCode &out);
bool parsecode(std::string_view typed, RelayCode &out);
std::string showcode(const RelayCode &code);
// --code for a remote through a relay, as readcode below.
bool readcode(const char *given, RelayCode &code);

// `count` bytes from the system's random source (getentropy: the kernel's in the program, the
// browser's crypto.getRandomValues in the page); false when it gives none.
bool randombytes(std::uint8_t *out, std::size_t count);

// A fresh code from the system's random source; false when it gives none.
bool makecode(Code &out);

// Whether c is one of the 32 characters of a code as it is sent.
bool iscodechar(char c);

// What a player typed, as the code it means; false when it is not one.
bool parsecode(std::string_view typed, Code &out);

// The code as it is shown: "7KQ2M-9XH4C".
std::string showcode(const Code &code);

// Whether two codes are equal, in a time that does not depend on where they differ.
bool samecode(const Code &a, const char (&b)[CODE_CHARS]);

// The code of --join or --watch: `given` (from --code), or else asked for on the terminal before
// the game takes it. False, with one line on stderr, when there is none or it is not a code.
bool readcode(const char *given, Code &code);

// A code wherever the 80x25 cells (two bytes each, the character first) show it, as `shown` with
// its hyphens or as `plain`, masked with '*' (the hyphens kept): what remotes are sent never holds
// the join code, which the host's title shows.
void hidecode(std::uint8_t *cells, std::string_view shown, std::string_view plain);

} // namespace tavoline::net
