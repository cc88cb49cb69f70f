#include "platform/pc/padkeys.h"

#include <cstdlib>
#include <string>
#include <string_view>

#include "platform/pc/keys.h"

namespace tavoline::pc {

namespace {

constexpr int COLS = 80;
constexpr int ROWS = 25;
constexpr int STICK_LEAN = 16384; // half-way
constexpr std::uint16_t SPACE = ' ';
constexpr std::uint16_t ESC = 27;

enum class Question : std::uint8_t { none, yesno, box };

// What the screen asks: a Y/N question, a box or title that waits for Space or any key, or
// nothing (play).
Question asked(const unsigned char *cells) {
    std::string text;
    text.reserve(COLS * ROWS);
    for (int i = 0; i < COLS * ROWS; ++i) {
        text += static_cast<char>(cells[2 * i]);
    }
    const std::string_view screen = text;
    if (screen.find("(Y/N)?") != std::string_view::npos) {
        return Question::yesno;
    }
    for (const std::string_view words : {"Push Space", "Press any key", "Press a key"}) {
        if (screen.find(words) != std::string_view::npos) {
            return Question::box;
        }
    }
    return Question::none;
}

} // namespace

std::uint16_t padkey(PadInput input, int seat, const unsigned char *cells) {
    if (seat < 0 || seat > 1) {
        return 0;
    }
    switch (input) {
    case PadInput::up:
        return seat == 0 ? extended(SCAN_UP) : 'w';
    case PadInput::down:
        return seat == 0 ? extended(SCAN_DOWN) : 's';
    case PadInput::left:
        return seat == 0 ? extended(SCAN_LEFT) : 'a';
    case PadInput::right:
        return seat == 0 ? extended(SCAN_RIGHT) : 'd';
    case PadInput::a:
    case PadInput::b:
    case PadInput::back:
    case PadInput::start:
        break;
    }
    const Question question = asked(cells);
    if (question == Question::yesno) {
        return input == PadInput::a ? 'y' : 'n';
    }
    if (input == PadInput::b || input == PadInput::back) {
        return ESC;
    }
    return input == PadInput::start && question == Question::none ? 'p' : SPACE;
}

bool stickway(int x, int y, PadInput &way) {
    if (std::abs(x) < STICK_LEAN && std::abs(y) < STICK_LEAN) {
        return false;
    }
    if (std::abs(x) > std::abs(y)) {
        way = x > 0 ? PadInput::right : PadInput::left;
    } else {
        way = y > 0 ? PadInput::down : PadInput::up;
    }
    return true;
}

} // namespace tavoline::pc
