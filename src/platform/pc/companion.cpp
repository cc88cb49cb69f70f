#include "platform/pc/companion.h"

namespace tavoline::pc {

namespace {

const Companion *attached = nullptr;
Watched thiswait;

} // namespace

void attach(const Companion *c) {
    attached = c;
    thiswait.count = 0;
}

const Watched &watched() {
    return thiswait;
}

namespace companion {

Clock::time_point prepare() {
    Clock::time_point due = Clock::time_point::max();
    thiswait.count = 0;
    if (attached != nullptr && attached->prepare != nullptr) {
        attached->prepare(thiswait, due);
    }
    for (int i = 0; i < thiswait.count; ++i) {
        thiswait.fds[i].revents = 0;
    }
    return due;
}

bool handle(const pollfd *polled, bool ready) {
    for (int i = 0; i < thiswait.count; ++i) {
        thiswait.fds[i].revents = ready ? polled[i].revents : 0;
    }
    bool shown = false;
    if (attached != nullptr && attached->handle != nullptr) {
        shown = attached->handle(thiswait, Clock::now());
    }
    thiswait.count = 0;
    return shown;
}

void frame(const unsigned char *cells, int cursorx, int cursory, bool cursorshown) {
    if (attached != nullptr && attached->frame != nullptr) {
        attached->frame(cells, cursorx, cursory, cursorshown, Clock::now());
    }
}

void sound(Clock::time_point at, std::uint16_t hz) {
    if (attached != nullptr && attached->sound != nullptr) {
        attached->sound(at, hz);
    }
}

void read() {
    if (attached != nullptr && attached->read != nullptr) {
        attached->read();
    }
}

bool key(std::uint16_t key) {
    return attached != nullptr && attached->key != nullptr && attached->key(key);
}

void stop() {
    const Companion *c = attached;
    attached = nullptr; // once, whichever way out comes first
    thiswait.count = 0;
    if (c != nullptr && c->stop != nullptr) {
        c->stop();
    }
}

} // namespace companion

} // namespace tavoline::pc
