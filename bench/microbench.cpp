// Micro-benchmarks of the game's hot paths on the headless machine, where nothing waits: one
// move of a long worm, one tick of the play loop, one picture of the intro's ring.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <stdexcept>

#include "game/events.h"
#include "game/game.h"
#include "game/statemachine.h"
#include "game/status.h"
#include "platform/headless/headless.h"
#include "screen/intro.h"
#include "screen/video.h"
#include "support/boardcheck.h"
#include "worms/movement.h"

namespace {

using namespace tavoline;

void freshgame() {
    headless::reset();
    resetrecords();
    findcard();
    initvars();
}

// Steers worm 0 of level 1 (head at column 50, half-row 25, moving right) round a rectangle of
// columns 10..70 and half-rows 15..45, 180 half-cells round, so that a worm of any length up
// to that keeps moving for ever.
struct Circuit {
    static constexpr std::int8_t turns[] = {DIR_DOWN, DIR_LEFT, DIR_UP, DIR_RIGHT};
    static constexpr int sides[] = {30, 60, 30, 60};
    int side = -1; // -1: the first leg, 20 moves to column 70
    int steps = 0;

    void step() {
        const int length = side < 0 ? 20 : (side == 0 ? 20 : sides[side % 4]);
        if (++steps == length) {
            steps = 0;
            side = side + 1;
            game.worm[0].newdirec = turns[side % 4];
        }
        if (lookahead(0) == AHEAD_BLOCKED) {
            throw std::logic_error("the circuit ran the worm into something");
        }
        moveworm(0);
    }
};

// The longest worm of play: 2 segments and the growth of the digits 1 to 8, 144 more.
constexpr int LONG_WORM_GROWTH = 144;

void setuplongworm(Circuit &circuit) {
    freshgame();
    game.currentlevel = 1;
    buildlevel();
    game.worm[0].grow = LONG_WORM_GROWTH;
    while (game.worm[0].grow > 0 || game.worm[0].len < 2 + LONG_WORM_GROWTH) {
        circuit.step();
    }
}

void BM_moveworm_long(benchmark::State &state) {
    Circuit circuit;
    setuplongworm(circuit);
    for (auto _ : state) {
        circuit.step();
    }
    state.counters["len"] = game.worm[0].len;
}
BENCHMARK(BM_moveworm_long);

// One tick of the play loop with one worm, less its wait and its key check (the platform's):
// lookahead, the move and the status line.
void BM_playtick_long(benchmark::State &state) {
    Circuit circuit;
    setuplongworm(circuit);
    for (auto _ : state) {
        circuit.step();
        showstatus();
    }
}
BENCHMARK(BM_playtick_long);

void BM_sparklepause(benchmark::State &state) {
    freshgame();
    settextcolor(BLACK, game.hurdlecolor);
    for (auto _ : state) {
        sparklepause(0);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_sparklepause);

} // namespace
