// Fuzzes the whole game on the headless machine, driven by any key stream and bounded in virtual
// time. The game starts where the intro leaves it: the intro reads one key only, and its tune
// draws the ring 3766 times, which under the sanitizers costs half a second a run, a hundred
// times a whole game's worth of play. The input is the player at the keyboard: its first byte
// picks one or two worms, every later byte is a key typed (0 and the byte after it are an extended
// key, as the arrows are), and a byte from 0xF0 up waits 1 to 16 tenths of a second before the
// next key is typed, so that worms also run on unsteered into digits, walls and each other. Keys
// typed together come at the same instant. They pass the PC's keyboard buffer on the way to the
// game, as on the real machine: 15 keys at most, a key arriving when it is full dropped, and a
// repeat of the last key waiting dropped; the game reads an extended key in two halves. The run
// stops
// when the input or the virtual-time budget is used up. Beyond the sanitizers, the game's own
// assertions and the board check after every tick of play are the oracles: the screen must stay
// a true picture of the board map whatever keys come.
#include <algorithm>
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
#include "platform/pc/keybuffer.h"
#include "platform/pc/keys.h"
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

// The keyboard between the input and the game: the next key of the input and when it is typed,
// and the buffer. The game reads the buffer through the headless key script, one key at a time:
// the key handed to the script stays in the buffer (the last key, for the repeat rule) until both
// its halves are read.
struct Keyboard {
    pc::KeyBuffer buffer;
    bool handed = false; // the script holds the buffer's first key, not wholly read
    bool next = false;   // the next key has been taken from the input
    std::uint16_t nextkey = 0;
    std::uint64_t nextat_units = 0; // when it is typed: the time of the key before, and its holds
};

Keyboard keyboard;

// Takes the next key from the input, with the holds before it; false when none is left.
bool peeknext() {
    if (keyboard.next) {
        return true;
    }
    while (inputleft != 0 && *input >= 0xF0) {
        keyboard.nextat_units += (*input - 0xEFu) * HOLD_UNITS;
        ++input;
        --inputleft;
    }
    if (inputleft == 0) {
        return false;
    }
    keyboard.nextkey = *input;
    ++input;
    --inputleft;
    if (keyboard.nextkey == 0 && inputleft != 0) {
        keyboard.nextkey = static_cast<std::uint16_t>(pc::EXTENDED | *input);
        ++input;
        --inputleft;
    }
    keyboard.next = true;
    return true;
}

// Types every key of the input due by `units` into the buffer, which keeps or drops it.
void typeuntil(std::uint64_t units) {
    while (peeknext() && keyboard.nextat_units <= units) {
        pc::putkey(keyboard.buffer, keyboard.nextkey);
        keyboard.next = false;
    }
}

void feed() {
    if (game.state == STATE_PLAY) {
        const std::string fault = testing::checkboard();
        if (!fault.empty()) {
            std::fprintf(stderr, "board check at level %d: %s\n", game.currentlevel, fault.c_str());
            std::abort();
        }
    }
    std::uint64_t now = headless::now_units();
    if (now > VIRTUAL_BUDGET_UNITS) {
        throw Stop{};
    }
    if (keyboard.handed && headless::keyswaiting() == 0) {
        // The game has read it: out of the buffer, both halves of an extended key.
        pc::takecode(keyboard.buffer);
        if (keyboard.buffer.secondhalf) {
            pc::takecode(keyboard.buffer);
        }
        keyboard.handed = false;
    }
    if (!keyboard.handed && !pc::haskey(keyboard.buffer)) {
        // Nothing waits: the game gets the next key when it is typed.
        if (!peeknext()) {
            throw Stop{};
        }
        now = std::max(now, keyboard.nextat_units);
    }
    typeuntil(now);
    if (!keyboard.handed && pc::haskey(keyboard.buffer)) {
        headless::pushkeyat(now, keyboard.buffer.keys[keyboard.buffer.first]);
        keyboard.handed = true;
    }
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
    keyboard = Keyboard{};
    resetrecords();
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
