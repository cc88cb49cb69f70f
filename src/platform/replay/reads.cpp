// The game's reads of the machine, for every machine (the real one and the headless one): each
// passes the tap, which answers from the machine's own reads that the machine attached as it
// started, recorded, or from a recording.
#include "platform/platform.h"
#include "platform/replay/tap.h"

namespace tavoline {

int kbhit() {
    return replay::read(replay::EventKind::hit);
}

int getch() {
    return replay::read(replay::EventKind::key);
}

std::int32_t time() {
    return replay::read(replay::EventKind::time);
}

} // namespace tavoline
