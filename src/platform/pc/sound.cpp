// The seam's sound and nosound, shared by the native speaker (SDL2's audio, pc/speaker.cpp) and
// the browser's (platform/web/speaker.cpp): each brings its own queuetone. No threads and no SDL
// here, so that the browser's build takes this file too.
#include <cstdint>

#include "platform/pc/backend.h"
#include "platform/pc/companion.h"
#include "platform/pc/speaker.h"
#include "platform/platform.h"

namespace tavoline {

namespace {

constexpr std::uint16_t SPEAKER_MIN_HZ = 19; // 18 Hz or less leaves the speaker as it was

std::uint16_t soundinghz = 0; // the tone last asked for; the game's thread only

} // namespace

void sound(std::uint16_t hz) {
    if (hz < SPEAKER_MIN_HZ || hz == soundinghz) {
        return;
    }
    soundinghz = hz;
    const pc::Clock::time_point now = pc::clocknow();
    pc::queuetone(now, hz);
    pc::companion::sound(now, hz);
}

void nosound() {
    if (soundinghz == 0) {
        return;
    }
    soundinghz = 0;
    const pc::Clock::time_point now = pc::clocknow();
    pc::queuetone(now, 0);
    pc::companion::sound(now, 0);
}

namespace pc {

void soundat(Clock::time_point at, std::uint16_t hz) {
    queuetone(at, hz);
}

} // namespace pc

} // namespace tavoline
