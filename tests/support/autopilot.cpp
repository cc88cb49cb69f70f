#include "support/autopilot.h"

#include <array>
#include <deque>

#include "board/scrmap.h"
#include "game/game.h"
#include "platform/headless/headless.h"

namespace tavoline::testing {

namespace {

constexpr int KEY_ESC = 27;
constexpr int SCAN_UP = 72;
constexpr int SCAN_DOWN = 80;
constexpr int SCAN_LEFT = 75;
constexpr int SCAN_RIGHT = 77;

struct STEP {
    int direc;
    int dc;
    int dr;
};
constexpr STEP steps[] = {{DIR_UP, 0, -1}, {DIR_DOWN, 0, 1}, {DIR_LEFT, -1, 0}, {DIR_RIGHT, 1, 0}};

int opposite(int direc) {
    switch (direc) {
    case DIR_UP:
        return DIR_DOWN;
    case DIR_DOWN:
        return DIR_UP;
    case DIR_LEFT:
        return DIR_RIGHT;
    case DIR_RIGHT:
        return DIR_LEFT;
    default:
        return 0;
    }
}

bool inside(int c, int r) {
    return c >= 0 && c < BOARD_COLS && r >= 0 && r < BOARD_HALFROWS;
}
bool isdigitch(int ch) {
    return ch >= '1' && ch <= '9';
}
bool isfree(int c, int r) {
    return inside(c, r) && game.scrmap[r][c].ch == CH_EMPTY;
}

// Half-cells reachable from (c, r) over free half-cells, (c, r) included.
int room(int c0, int r0) {
    std::array<std::array<bool, BOARD_COLS>, BOARD_HALFROWS> seen{};
    std::deque<std::pair<int, int>> todo{{c0, r0}};
    seen[r0][c0] = true;
    int count = 0;
    while (!todo.empty()) {
        const auto [c, r] = todo.front();
        todo.pop_front();
        ++count;
        for (const STEP &s : steps) {
            const int nc = c + s.dc;
            const int nr = r + s.dr;
            if (isfree(nc, nr) && !seen[nr][nc]) {
                seen[nr][nc] = true;
                todo.emplace_back(nc, nr);
            }
        }
    }
    return count;
}

void pushturn(int n, int direc) {
    if (n == 0) {
        const int scan = direc == DIR_UP     ? SCAN_UP
                         : direc == DIR_DOWN ? SCAN_DOWN
                         : direc == DIR_LEFT ? SCAN_LEFT
                                             : SCAN_RIGHT;
        headless::pushextkey(scan);
    } else {
        headless::pushkey(direc == DIR_UP     ? 'w'
                          : direc == DIR_DOWN ? 's'
                          : direc == DIR_LEFT ? 'a'
                                              : 'd');
    }
}

// Called at every kbhit and getch of the game: answers whoever is waiting for a key.
void poll(AUTOPILOT &pilot) {
    if (game.state == STATE_PLAY) {
        ++pilot.playreads;
    }
    if (pilot.watch) {
        pilot.watch();
    }
    if (headless::keyswaiting() != 0) {
        return; // the key already typed is read first
    }
    const bool done = pilot.levelstarts > pilot.levels;
    switch (game.state) {
    case STATE_INTRO:
    case STATE_PAUSE:
        headless::pushkey(' ');
        break;
    case STATE_INITLEVEL:
        ++pilot.levelstarts;
        headless::pushkey(' ');
        break;
    case STATE_WORMDIES:
        ++pilot.deaths;
        headless::pushkey(' ');
        break;
    case STATE_QUIT:
        headless::pushkey(done ? 'Y' : 'N');
        break;
    case STATE_PLAY:
        if (done) {
            headless::pushkey(KEY_ESC);
            break;
        }
        // One key a tick: worm 0's turn first, then worm 1's.
        for (int n = 0; n < game.maxworms; ++n) {
            const int direc = steer(n);
            if (direc != game.worm[n].newdirec) {
                pushturn(n, direc);
                ++pilot.turns;
                break;
            }
        }
        break;
    default:
        break;
    }
}

} // namespace

int steer(int n) {
    const WORM &w = game.worm[n];
    const int hc = w.scale[0].col;
    const int hr = w.scale[0].row;
    // Breadth first from the head, remembering the first step of each way.
    std::array<std::array<int, BOARD_COLS>, BOARD_HALFROWS> firststep{};
    std::deque<std::pair<int, int>> todo;
    for (const STEP &s : steps) {
        const int c = hc + s.dc;
        const int r = hr + s.dr;
        if (s.direc == opposite(w.prevdirec) || !inside(c, r)) {
            continue;
        }
        if (isdigitch(game.scrmap[r][c].ch)) {
            return s.direc;
        }
        if (isfree(c, r)) {
            firststep[r][c] = s.direc;
            todo.emplace_back(c, r);
        }
    }
    while (!todo.empty()) {
        const auto [c, r] = todo.front();
        todo.pop_front();
        for (const STEP &s : steps) {
            const int nc = c + s.dc;
            const int nr = r + s.dr;
            if (!inside(nc, nr) || firststep[nr][nc] != 0) {
                continue;
            }
            if (isdigitch(game.scrmap[nr][nc].ch)) {
                return firststep[r][c];
            }
            if (isfree(nc, nr)) {
                firststep[nr][nc] = firststep[r][c];
                todo.emplace_back(nc, nr);
            }
        }
    }
    // No way to the digit: keep moving where there is the most room.
    int best = w.newdirec;
    int bestroom = 0;
    for (const STEP &s : steps) {
        const int c = hc + s.dc;
        const int r = hr + s.dr;
        if (s.direc != opposite(w.prevdirec) && isfree(c, r)) {
            const int here = room(c, r);
            if (here > bestroom) {
                bestroom = here;
                best = s.direc;
            }
        }
    }
    return best;
}

void engage(AUTOPILOT &pilot) {
    headless::setpollhook([&pilot] { poll(pilot); });
}

} // namespace tavoline::testing
