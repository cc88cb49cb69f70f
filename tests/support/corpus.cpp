#include "support/corpus.h"

#include <cstdio>
#include <sstream>

#include "game/computer.h"
#include "game/game.h"
#include "game/statemachine.h"
#include "platform/headless/headless.h"
#include "platform/replay/tap.h"
#include "screen/video.h"
#include "support/autopilot.h"

namespace tavoline::testing {

const std::vector<CORPUSGAME> CORPUS = {
    {"oneworm", 1, 3},
    {"twoworms", 2, 3},
};

namespace {

void freshmachine() {
    headless::reset();
    resetrecords();
    headless::settimeofdaystart(CORPUS_TIMEOFDAY_S);
}

// What a summary follows from read to read.
struct WATCHER {
    std::ostringstream out;
    std::uint64_t ticks = 0;          // ticks of play in all
    std::uint64_t levelticks = 0;     // ticks of play on this level
    std::uint64_t lasttick_units = 0; // the virtual time of the last tick
    int level = -1;
    std::int32_t score[2] = {0, 0};
    int digits[2] = {0, 0};

    void endlevel() {
        if (level < 0) {
            return;
        }
        out << "level " << level << ": " << levelticks << " ticks";
        for (int n = 0; n < game.maxworms; ++n) {
            out << (n == 0 ? "; Diroz " : "; Ruva ") << game.worm[n].score << " points, "
                << game.worm[n].lives << " lives, " << digits[n] << " digits";
        }
        out << "\n";
        levelticks = 0;
        digits[0] = digits[1] = 0;
    }

    // At every read of the game.
    void look() {
        if (game.state != STATE_PLAY && game.state != STATE_INITLEVEL) {
            return;
        }
        // The last digit of a level is eaten on it, though first seen at the next level's box.
        for (int n = 0; n < game.maxworms; ++n) {
            if (game.worm[n].score > score[n]) {
                ++digits[n];
            }
            score[n] = game.worm[n].score;
        }
        if (game.currentlevel != level) {
            endlevel();
            level = game.currentlevel;
        }
        // A read of play at a later time than the last: the moves of a tick are made.
        if (game.state == STATE_PLAY && headless::now_units() != lasttick_units) {
            lasttick_units = headless::now_units();
            ++ticks;
            ++levelticks;
            char line[64];
            std::snprintf(line, sizeof line, "tick %llu level %d %08x\n",
                          static_cast<unsigned long long>(ticks), level, hashcells());
            out << line;
        }
    }
};

} // namespace

std::uint32_t hashcells() {
    // FNV-1a, 32 bits.
    std::uint32_t hash = 2166136261u;
    for (int r = 0; r < SCREEN_ROWS; ++r) {
        for (int c = 0; c < SCREEN_COLS; ++c) {
            for (const int byte : {headless::cellchar(c, r), headless::cellattr(c, r)}) {
                hash = (hash ^ static_cast<std::uint32_t>(byte)) * 16777619u;
            }
        }
    }
    return hash;
}

std::string recordgame(const CORPUSGAME &corpusgame, std::string *live) {
    freshmachine();
    computer.opponent = corpusgame.opponent;
    std::string text;
    replay::startrecording(text, {corpusgame.players, corpusgame.opponent, false});
    WATCHER watcher;
    AUTOPILOT pilot;
    pilot.levels = corpusgame.levels;
    pilot.worms = corpusgame.opponent ? 1 : 2;
    bool paused = false;
    bool asked = false;
    int dozedlevel = -1;
    pilot.watch = [&] {
        watcher.look();
        if (game.state == STATE_WORMDIES) {
            pilot.steer = true;
        }
        if (game.state != STATE_PLAY || headless::keyswaiting() != 0) {
            return;
        }
        if (!paused && game.eatnum == '2') {
            paused = true;
            headless::pushkey('p');
        } else if (!asked && game.currentlevel == 2 && game.eatnum == '2') {
            asked = true;
            headless::pushkey(KEY_ESC);
        } else if (game.eatnum == '4' && dozedlevel != game.currentlevel) {
            dozedlevel = game.currentlevel;
            pilot.steer = false;
        }
    };
    engage(pilot);
    runmain(static_cast<std::uint8_t>(corpusgame.players));
    replay::finish();
    watcher.endlevel();
    if (live != nullptr) {
        *live = watcher.out.str();
    }
    headless::reset();
    return text;
}

std::string summarize(const std::string &recordingtext) {
    freshmachine();
    replay::Recording recording;
    std::string error;
    if (!replay::parse(recordingtext, recording, error)) {
        return "fault: " + error + "\n";
    }
    computer.opponent = recording.options.computer;
    computer.demo = recording.options.demo;
    replay::startplayback(recording, false);
    WATCHER watcher;
    headless::setpollhook([&watcher] { watcher.look(); });
    try {
        runmain(static_cast<std::uint8_t>(recording.options.players));
        error = replay::unplayed();
    } catch (const replay::PlaybackOver &over) {
        error = over.message;
    } catch (const std::exception &fault) {
        error = fault.what();
    }
    watcher.endlevel();
    if (!error.empty()) {
        watcher.out << "fault: " << error << "\n";
    }
    headless::reset();
    return watcher.out.str();
}

std::string firstdifference(const std::string &got, const std::string &expected) {
    std::istringstream a(got);
    std::istringstream b(expected);
    std::string linea;
    std::string lineb;
    for (int lineno = 1;; ++lineno) {
        const bool hasa = static_cast<bool>(std::getline(a, linea));
        const bool hasb = static_cast<bool>(std::getline(b, lineb));
        if (!hasa && !hasb) {
            return "";
        }
        if (!hasa || !hasb || linea != lineb) {
            return "line " + std::to_string(lineno) + ": got '" + (hasa ? linea : "(nothing)") +
                   "', expected '" + (hasb ? lineb : "(nothing)") + "'";
        }
    }
}

} // namespace tavoline::testing
