#include "platform/pc/companion.h"

namespace tavoline::pc {

namespace {

const Companion *current = nullptr; // the attached companion
Watched thiswait;

} // namespace

void attach(const Companion *c) {
    current = c;
    thiswait.count = 0;
}

const Watched &watched() {
    return thiswait;
}

namespace companion {

bool attached() {
    return current != nullptr;
}

Clock::time_point prepare() {
    Clock::time_point due = Clock::time_point::max();
    thiswait.count = 0;
    if (current != nullptr && current->prepare != nullptr) {
        current->prepare(thiswait, due);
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
    if (current != nullptr && current->handle != nullptr) {
        shown = current->handle(thiswait, Clock::now());
    }
    thiswait.count = 0;
    return shown;
}

void frame(const unsigned char *cells, int cursorx, int cursory, bool cursorshown) {
    if (current != nullptr && current->frame != nullptr) {
        current->frame(cells, cursorx, cursory, cursorshown, Clock::now());
    }
}

void sound(Clock::time_point at, std::uint16_t hz) {
    if (current != nullptr && current->sound != nullptr) {
        current->sound(at, hz);
    }
}

void read() {
    if (current != nullptr && current->read != nullptr) {
        current->read();
    }
}

bool key(std::uint16_t key) {
    return current != nullptr && current->key != nullptr && current->key(key);
}

void stop() {
    const Companion *c = current;
    current = nullptr; // once, whichever way out comes first
    thiswait.count = 0;
    if (c != nullptr && c->stop != nullptr) {
        c->stop();
    }
}

} // namespace companion

} // namespace tavoline::pc
