#include "platform/replay/endbox.h"

#include <cstddef>

#include "platform/pc/framedbox.h"

namespace tavoline::replay {

namespace {

// Bright white on blue: unlike any cell of the game's boxes.
constexpr unsigned char ATTRIBUTE = 0x1F;

constexpr std::size_t TEXT_LENGTH = sizeof ENDBOX_TEXT - 1;
static_assert(TEXT_LENGTH + 4 == ENDBOX_COLS, "one blank each side of the text, inside the frame");
static_assert(ENDBOX_ROWS == pc::FRAMEDBOX_ROWS, "a frame around one line of text");

} // namespace

void showendbox(EndBox &box, const char *text) {
    gettext(ENDBOX_LEFT, ENDBOX_TOP, ENDBOX_RIGHT, ENDBOX_BOTTOM, box.under);
    unsigned char cells[sizeof box.under];
    pc::drawframedbox(cells, ENDBOX_COLS, text, ATTRIBUTE);
    puttext(ENDBOX_LEFT, ENDBOX_TOP, ENDBOX_RIGHT, ENDBOX_BOTTOM, cells);
}

void hideendbox(const EndBox &box) {
    puttext(ENDBOX_LEFT, ENDBOX_TOP, ENDBOX_RIGHT, ENDBOX_BOTTOM, box.under);
}

} // namespace tavoline::replay
