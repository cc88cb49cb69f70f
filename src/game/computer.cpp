#include "game/computer.h"

#include <algorithm>
#include <iterator>

#include "board/scrmap.h"
#include "game/game.h"

namespace tavoline {

COMPUTER computer = {};

namespace {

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
bool isdigitch(int ch) {
    return ch >= '1' && ch <= '9';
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
    SCALE cells[CELLS];
    int count;
    int next;
};
PLAN plans[2];

// Breadth first from the head of worm n to the nearest digit half over free half-cells; the way
// found goes into the worm's plan, which is empty when there is none.
void findway(int n) {
    const WORM &w = game.worm[n];
    PLAN &plan = plans[n];
    plan.count = 0;
    plan.next = 0;
    std::int16_t from[CELLS]; // the half-cell each one was reached from; -1 unseen
    std::fill(std::begin(from), std::end(from), std::int16_t{-1});
    std::int16_t todo[CELLS];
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
                for (int i = to; i != start; i = from[i]) {
                    ++plan.count;
                }
                int k = plan.count;
                for (int i = to; i != start; i = from[i]) {
                    plan.cells[--k] = {static_cast<std::uint8_t>(i % BOARD_COLS),
                                       static_cast<std::uint8_t>(i / BOARD_COLS)};
                }
                return;
            }
            todo[last++] = static_cast<std::int16_t>(to);
        }
    }
}

// Free half-cells reachable from (c0, r0).
int room(int c0, int r0) {
    bool seen[CELLS] = {};
    std::int16_t todo[CELLS];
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

bool followable(int n) {
    const WORM &w = game.worm[n];
    const PLAN &plan = plans[n];
    if (plan.next >= plan.count) {
        return false;
    }
    const SCALE to = plan.cells[plan.next];
    const SCALE goal = plan.cells[plan.count - 1];
    const int direc = directiontowards(w.scale[0], to);
    return direc != 0 && direc != opposite(w.prevdirec) && isopen(to.col, to.row) &&
           isdigitch(game.scrmap[goal.row][goal.col].ch);
}

} // namespace

int planturn(int n) {
    const WORM &w = game.worm[n];
    PLAN &plan = plans[n];
    while (plan.next < plan.count && plan.cells[plan.next].col == w.scale[0].col &&
           plan.cells[plan.next].row == w.scale[0].row) {
        ++plan.next;
    }
    if (!followable(n)) {
        findway(n);
    }
    if (followable(n)) {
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

void forgetplans() {
    plans[0].count = plans[0].next = 0;
    plans[1].count = plans[1].next = 0;
}

} // namespace tavoline
