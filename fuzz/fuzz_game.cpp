// Fuzzes the whole game on the headless machine, driven by any key stream and bounded in virtual
// time. The game starts where the intro leaves it: the intro reads one key only, and its tune
// draws the ring 3766 times, which under the sanitizers costs half a second a run, a hundred
// times a whole game's worth of play. The input is the player: its first byte picks one or two
// worms, every later byte is a key, and a byte from 0xF0 up holds the next key back by 1 to 16
// tenths of a second, so that worms also run on unsteered into digits, walls and each other. The
// run stops when the input or the virtual-time budget is used up. Beyond the sanitizers, the game's
// own assertions and the board check after every tick of play are the oracles: the screen must stay
// a true picture of the board map whatever keys come.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "game/events.h"
#include "game/game.h"
#include "game/play.h"
#include "game/statemachine.h"
#include "platform/headless/headless.h"
#include "screen/video.h"
#include "support/boardcheck.h"

namespace {

using namespace tavoline;

// An hour of play, in delay units: far more than any input of the fuzzer's lengths uses.
constexpr std::uint64_t VIRTUAL_BUDGET_UNITS = 3600ull * 490000;
constexpr std::uint64_t HOLD_UNITS = 49000; // a tenth of a second

struct Stop {}; // the input or the budget is used up

const std::uint8_t *input = nullptr;
std::size_t inputleft = 0;

void feed() {
    if (game.state == STATE_PLAY) {
        const std::string fault = testing::checkboard();
        if (!fault.empty()) {
            std::fprintf(stderr, "board check at level %d: %s\n", game.currentlevel, fault.c_str());
            std::abort();
        }
    }
    if (headless::now_units() > VIRTUAL_BUDGET_UNITS) {
        throw Stop{};
    }
    if (headless::keyswaiting() != 0) {
        return;
    }
    if (inputleft == 0) {
        throw Stop{};
    }
    std::uint64_t hold = 0;
    while (inputleft != 0 && *input >= 0xF0) {
        hold += (*input - 0xEFu) * HOLD_UNITS;
        ++input;
        --inputleft;
    }
    if (inputleft == 0) {
        throw Stop{};
    }
    headless::pushkeyat(headless::now_units() + hold, *input);
    ++input;
    --inputleft;
}

// The state loop of runmain without the intro.
void runwithoutintro(std::uint8_t maxworms) {
    findcard();
    initvars();
    game.maxworms = maxworms;
    clearscreen(BLACK, game.fgcolor);
    onstart();
    game.state = STATE_INITGAME;
    while (game.state != STATE_END) {
        switch (game.state) {
        case STATE_INITGAME:
            oninitgame();
            break;
        case STATE_INITLEVEL:
            oninitlevel();
            break;
        case STATE_PLAY:
            onplay();
            break;
        case STATE_QUIT:
            onquit();
            break;
        case STATE_PAUSE:
            onpause();
            break;
        case STATE_NUMBEREAT:
            onnumbereat();
            break;
        case STATE_WORMDIES:
            onwormdies();
            break;
        default:
            std::abort();
        }
        game.state = game.newstate;
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    if (size == 0) {
        return 0;
    }
    headless::reset();
    game = GAME{};
    gcolor = 0;
    input = data + 1;
    inputleft = size - 1;
    headless::setpollhook(feed);
    try {
        runwithoutintro((data[0] & 1) != 0 ? 2 : 1);
    } catch (const Stop &) {
    } catch (const headless::KeysExhausted &) {
    }
    headless::setpollhook(nullptr);
    return 0;
}
