#include "game/result.h"

#include <cctype>
#include <string>

#include "game/game.h"
#include "game/seat.h"

namespace tavoline {

namespace {

// "DIROZ ->" and "<- RUVA" are Diroz and Ruva.
std::string plainname(const char *label) {
    std::string name;
    for (const char *p = label; *p != '\0'; ++p) {
        const auto byte = static_cast<unsigned char>(*p);
        if (std::isalpha(byte) != 0) {
            name += static_cast<char>(name.empty() ? std::toupper(byte) : std::tolower(byte));
        }
    }
    return name;
}

} // namespace

best::RESULT gameresult() {
    best::RESULT r;
    // A game starts with its first level's set-up; quitting happens only in play.
    r.played = game.state != STATE_START && game.state != STATE_INTRO;
    r.worms = game.maxworms == 2 ? 2 : 1;
    r.level = game.currentlevel;
    for (int n = 0; n < 2; ++n) {
        r.score[n] = game.worm[n].score;
        r.name[n] = plainname(game.worm[n].name);
        r.counted[n] = steeredbyperson(n);
    }
    return r;
}

} // namespace tavoline
