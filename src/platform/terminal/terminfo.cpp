// A file of its own: term.h defines macros with everyday names (lines, columns).
#include "platform/terminal/internal.h"

#include <ncursesw/curses.h>
#include <ncursesw/term.h>

namespace tavoline::terminal {

bool terminfoknown(int fd) {
    int found = 0;
    if (setupterm(nullptr, fd, &found) != OK) {
        return false;
    }
    del_curterm(cur_term);
    cur_term = nullptr;
    return true;
}

} // namespace tavoline::terminal
