#include "support/autopilot.h"

#include <array>
#include <vector>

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
constexpr int CELLS = BOARD_COLS * BOARD_HALFROWS;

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
bool isfree(int c, int r) {
    return inside(c, r) && game.scrmap[r][c].ch == CH_EMPTY;
}
bool isopen(int c, int r) {
    return inside(c, r) && (game.scrmap[r][c].ch == CH_EMPTY || isdigitch(game.scrmap[r][c].ch));
}

// The way planned for each worm: half-cells still to enter, the next one first. It is followed
// for as long as it stays open and planned again when it does not; a breadth-first search of the
// whole board on every tick would make long runs slow.
struct PLAN {
    std::vector<SCALE> cells;
    std::size_t next = 0;
};
PLAN plans[2];

// Breadth first from the head of worm n to the nearest digit half over free half-cells; the way
// found, or none.
std::vector<SCALE> findway(int n) {
    const WORM &w = game.worm[n];
    std::array<std::int16_t, CELLS> from; // the half-cell each one was reached from; -1 unseen
    from.fill(-1);
    std::array<std::int16_t, CELLS> todo;
    int first = 0;
    int last = 0;
    const int start = w.scale[0].row * BOARD_COLS + w.scale[0].col;
    from[start] = static_cast<std::int16_t>(start);
    todo[last++] = static_cast<std::int16_t>(start);
    while (first < last) {
        const int at = todo[first++];
        const int c = at % BOARD_COLS;
        const int r = at / BOARD_COLS;
        for (const STEP &s : steps) {
            if (at == start && s.direc == opposite(w.prevdirec)) {
                continue; // the key table refuses it
            }
            const int nc = c + s.dc;
            const int nr = r + s.dr;
            if (!isopen(nc, nr) || from[nr * BOARD_COLS + nc] != -1) {
                continue;
            }
            const int to = nr * BOARD_COLS + nc;
            from[to] = static_cast<std::int16_t>(at);
            if (isdigitch(game.scrmap[nr][nc].ch)) {
                std::vector<SCALE> way;
                for (int i = to; i != start; i = from[i]) {
                    way.push_back({static_cast<std::uint8_t>(i % BOARD_COLS),
                                   static_cast<std::uint8_t>(i / BOARD_COLS)});
                }
                return {way.rbegin(), way.rend()};
            }
            todo[last++] = static_cast<std::int16_t>(to);
        }
    }
    return {};
}

// Free half-cells reachable from (c, r).
int room(int c0, int r0) {
    std::array<bool, CELLS> seen{};
    std::array<std::int16_t, CELLS> todo;
    int first = 0;
    int last = 0;
    seen[r0 * BOARD_COLS + c0] = true;
    todo[last++] = static_cast<std::int16_t>(r0 * BOARD_COLS + c0);
    while (first < last) {
        const int at = todo[first++];
        for (const STEP &s : steps) {
            const int nc = at % BOARD_COLS + s.dc;
            const int nr = at / BOARD_COLS + s.dr;
            if (isfree(nc, nr) && !seen[nr * BOARD_COLS + nc]) {
                seen[nr * BOARD_COLS + nc] = true;
                todo[last++] = static_cast<std::int16_t>(nr * BOARD_COLS + nc);
            }
        }
    }
    return last;
}

int directiontowards(const SCALE &from, const SCALE &to) {
    for (const STEP &s : steps) {
        if (from.col + s.dc == to.col && from.row + s.dr == to.row) {
            return s.direc;
        }
    }
    return 0;
}

// The direction in which worm n should move next: along its way to the digit; with no way there,
// where there is the most room; boxed in, straight on.
int steer(int n) {
    const WORM &w = game.worm[n];
    PLAN &plan = plans[n];
    while (plan.next < plan.cells.size() && plan.cells[plan.next].col == w.scale[0].col &&
           plan.cells[plan.next].row == w.scale[0].row) {
        ++plan.next;
    }
    const auto followable = [&] {
        if (plan.next >= plan.cells.size()) {
            return false;
        }
        const SCALE to = plan.cells[plan.next];
        const int direc = directiontowards(w.scale[0], to);
        return direc != 0 && direc != opposite(w.prevdirec) && isopen(to.col, to.row) &&
               isdigitch(game.scrmap[plan.cells.back().row][plan.cells.back().col].ch);
    };
    if (!followable()) {
        plan.cells = findway(n);
        plan.next = 0;
    }
    if (followable()) {
        return directiontowards(w.scale[0], plan.cells[plan.next]);
    }
    int best = w.newdirec;
    int bestroom = 0;
    for (const STEP &s : steps) {
        const int c = w.scale[0].col + s.dc;
        const int r = w.scale[0].row + s.dr;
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

void pushturn(int n, int direc) {
    if (n == 0) {
        headless::pushextkey(direc == DIR_UP     ? SCAN_UP
                             : direc == DIR_DOWN ? SCAN_DOWN
                             : direc == DIR_LEFT ? SCAN_LEFT
                                                 : SCAN_RIGHT);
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
        // A key acts at the next tick's moves, and only one key is read a tick: worm 0's turn
        // first, worm 1's when worm 0 goes straight on.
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

void engage(AUTOPILOT &pilot) {
    plans[0] = {};
    plans[1] = {};
    headless::setpollhook([&pilot] { poll(pilot); });
}

} // namespace tavoline::testing
