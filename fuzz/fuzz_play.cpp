// Fuzzes the music macro interpreter: any string, with or without a hook, on the headless
// machine, where the waits cost nothing. Beyond the sanitizers it checks what play promises
// whatever the string: it returns with the speaker off, has left the string as it was and
// has called the hook at least once, telling it at every call the time on the clock.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/headless/headless.h"
#include "sound/music.h"

namespace {

std::uint64_t hookcalls = 0;

// The time the player tells the hook is the time on the clock (the tune began at 0), modulo the
// 32 bits it is counted in.
void counthook(std::uint32_t tuneunits) {
    ++hookcalls;
    if (tuneunits != static_cast<std::uint32_t>(tavoline::headless::now_units())) {
        std::abort();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    if (size == 0) {
        return 0;
    }
    using namespace tavoline;
    headless::reset();
    hookcalls = 0;
    // The first byte picks the hook; the rest is the tune, cut at its first NUL as C reads it.
    const bool withhook = (data[0] & 1) != 0;
    const std::string tune(reinterpret_cast<const char *>(data + 1),
                           strnlen(reinterpret_cast<const char *>(data + 1), size - 1));
    const std::string copy = tune;
    const std::uint32_t tuneunits = play(tune.c_str(), withhook ? counthook : nullptr);
    if (headless::speakerhz() != 0 || tune != copy ||
        tuneunits != static_cast<std::uint32_t>(headless::now_units())) {
        std::abort();
    }
    // Whatever the string, the closing blank calls the hook once.
    if (withhook && hookcalls == 0) {
        std::abort();
    }
    return 0;
}
