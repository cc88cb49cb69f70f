// The game's pseudo-random generator. Written here rather than taken from the C library so that a
// seed gives the same digits on every machine, which the tests rely on. It is the linear
// congruential generator that the C standard gives as its example, returning 15 bits.
#include <cstdint>

#include "platform/platform.h"

namespace tavoline {

namespace {
std::uint32_t randstate = 1; // the generator's whole state; srand sets it
} // namespace

void srand(std::uint16_t seed) {
    randstate = seed;
}

int rand() {
    randstate = randstate * 1103515245u + 12345u;
    return static_cast<int>((randstate / 65536u) % 32768u);
}

} // namespace tavoline
