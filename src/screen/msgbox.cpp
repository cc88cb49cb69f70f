#include "screen/msgbox.h"

#include <iterator>
#include <string_view>

#include "game/game.h"
#include "game/keyboard.h"
#include "screen/video.h"

namespace tavoline {

namespace {

struct MSGENTRY {
    const char *pdesc; // the text, 25 characters
    const char *pkeys; // the keys that close the box, upper case
};

constexpr MSGENTRY tbl[] = {
    {" Push Space bar to start!", " "}, {"      Quit (Y/N)?        ", "YN"},
    {"Game Paused...Push Space!", " "}, {"Diroz dies! Push Space ->", " "},
    {"<- Ruva dies! Push Space ", " "},
};

// The same box for every message, in the middle of the screen: 30 columns by 3 rows.
constexpr RECT MSGBOX_RECT = {25, 11, 54, 13};
constexpr int MSGBOX_COLS = MSGBOX_RECT.right - MSGBOX_RECT.left + 1;
constexpr int MSGBOX_ROWS = MSGBOX_RECT.bottom - MSGBOX_RECT.top + 1;
constexpr int BYTES_PER_CELL = 2;

} // namespace

int msgbox(int msgno) {
    TAV_ASSERT(msgno >= 0 && msgno < static_cast<int>(std::size(tbl)));
    const RECT rc = MSGBOX_RECT;
    // The board logic reads colours back from the screen, so every cell under the box, character
    // and attribute, must come back exactly as it was.
    unsigned char scr[MSGBOX_ROWS * MSGBOX_COLS * BYTES_PER_CELL];
    gettext(rc.left + 1, rc.top + 1, rc.right + 1, rc.bottom + 1, scr);

    settextcolor(BROWN, game.fgcolor);
    clearbox(rc);
    dispbox(rc);
    dispstr(tbl[msgno].pdesc, rc.left + 2, rc.top + 1);

    const std::string_view accepted = tbl[msgno].pkeys;
    int key = 0;
    for (;;) {
        key = keyget();
        if (key == 0) {
            keyget(); // the scan code of an extended key: the whole key is thrown away
            continue;
        }
        key = upcase(key);
        if (accepted.find(static_cast<char>(key)) != std::string_view::npos) {
            break;
        }
    }

    puttext(rc.left + 1, rc.top + 1, rc.right + 1, rc.bottom + 1, scr);
    return key;
}

} // namespace tavoline
