// tavoline.html: the game in a web page. The options come from the page's address; the game
// runs on the PC's machine with the browser's back end, and when it ends the line on leaving is
// shown on the page's screen, where a key starts the next game: the page never goes blank.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <emscripten.h>
#include <string>
#include <utility>

#include "best/file.h"
#include "best/leaving.h"
#include "game/computer.h"
#include "game/game.h"
#include "game/result.h"
#include "game/seat.h"
#include "game/statemachine.h"
#include "platform/net/guestseat.h"
#include "platform/options.h"
#include "platform/pc/backend.h"
#include "platform/pc/keypress.h"
#include "platform/platform.h"
#include "platform/replay/recording.h"
#include "platform/replay/tap.h"
#include "platform/web/hostpage.h"
#include "platform/web/lines.h"
#include "platform/web/options.h"
#include "platform/web/remotepage.h"
#include "platform/web/web.h"
#include "screen/intro.h"

// clang-format off
// NOLINTBEGIN
EM_JS(char *, page_query, (), { return stringToNewUTF8(Module.tavoline.query()); });
EM_JS(void, page_usage, (const char *problem, const char *usage, const char *help),
      { Module.tavoline.usage(UTF8ToString(problem), UTF8ToString(usage), UTF8ToString(help)); });
EM_JS(void, page_loadbest, (const char *path), { Module.tavoline.loadbest(UTF8ToString(path)); });
EM_JS(void, page_savebest, (const char *path), { Module.tavoline.savebest(UTF8ToString(path)); });
EM_JS(int, page_takereplay, (const char *path),
      { return Module.tavoline.takereplay(UTF8ToString(path)) ? 1 : 0; });
EM_JS(int, page_reloaded, (), { return Module.tavolinehost.reloaded() ? 1 : 0; });
EM_JS(void, page_offerrecording, (const char *path),
      { Module.tavoline.offerrecording(UTF8ToString(path)); });
// NOLINTEND
// clang-format on

namespace {

constexpr const char *REPLAY_PATH = "/tmp/dropped.rec";
constexpr const char *RECORD_PATH = "/tmp/tavoline.rec";

// The page's title: the level and the scores while a game is on.
std::string title() {
    const tavoline::GAME &g = tavoline::game;
    if (g.state == tavoline::STATE_INTRO || g.state == tavoline::STATE_START ||
        g.state == tavoline::STATE_END) {
        return "Tavoline";
    }
    const tavoline::best::RESULT result = tavoline::gameresult();
    std::string text = "Tavoline: level " + std::to_string(g.currentlevel);
    for (int n = 0; n < result.worms; ++n) {
        text += ", " + result.name[n] + " " + std::to_string(result.score[n]);
    }
    return text;
}

// Lines of at most 80 columns, broken at blanks, each of `text`'s own lines apart.
void putwrapped(int &row, const std::string &text) {
    std::size_t from = 0;
    while (from < text.size() && row <= tavoline::SCREEN_ROWS) {
        std::size_t end = text.find('\n', from);
        end = end == std::string::npos ? text.size() : end;
        std::string line = text.substr(from, end - from);
        while (line.size() > static_cast<std::size_t>(tavoline::SCREEN_COLS)) {
            std::size_t cut = line.rfind(' ', static_cast<std::size_t>(tavoline::SCREEN_COLS));
            cut = cut == std::string::npos || cut == 0
                      ? static_cast<std::size_t>(tavoline::SCREEN_COLS)
                      : cut;
            tavoline::web::putline(row++, line.substr(0, cut));
            line = line.substr(cut + (line[cut] == ' ' ? 1 : 0));
        }
        tavoline::web::putline(row++, line);
        from = end + 1;
    }
}

// The best score's file as the page keeps it: in the browser's storage for the page, under
// the keys page.js gives it, not at the path of the runtime's own file system.
std::string inbrowserwords(std::string text, const std::string &bestpath) {
    const auto replace = [&text](const std::string &from, const std::string &to) {
        for (std::size_t at = text.find(from); at != std::string::npos;
             at = text.find(from, at + to.size())) {
            text.replace(at, from.size(), to);
        }
    };
    replace(bestpath + ".damaged", "a copy (tavoline.best.damaged in the browser's storage)");
    replace(bestpath, "in the browser's storage for this page");
    return text;
}

// Ruva's seat in a hosted game, as the game's seat has it, in the network's terms.
tavoline::net::SeatOpen seatopen() {
    using tavoline::net::SeatOpen;
    const std::uint8_t open = tavoline::seatopen();
    return open == tavoline::SEAT_OPEN_NOW    ? SeatOpen::now
           : open == tavoline::SEAT_OPEN_SOON ? SeatOpen::soon
                                              : SeatOpen::no;
}

// Lines of the page's own, where the shell would show what a program printed, then `then`, until
// a key.
void tellthen(const std::string &text, const std::string &then) {
    tavoline::web::clearlines();
    int row = 1;
    putwrapped(row, text);
    putwrapped(++row, then);
    tavoline::gotoxy(1, row + 1);
    tavoline::web::say(text);
    try {
        tavoline::getch();
        while (tavoline::kbhit() != 0) {
            tavoline::getch(); // the rest of an extended key
        }
    } catch (const tavoline::web::Interrupted &) {
        // Ctrl+C here has no game to end; a dropped recording plays next.
    }
    tavoline::web::say("");
}

// After a game: the line on leaving and what else is to be said, until a key starts the next game.
void showleaving(const std::string &text) {
    tellthen(text, "Press a key to play again.");
}

// The page hosts through the relay its address names, before its first game: opened again by a
// reload (its links gone with the page before), it asks first; a relay that cannot be reached is
// told, and tried again at a key. The title then shows the lines a native host's shows.
void starthosting(const std::string &relay) {
    if (page_reloaded() != 0) {
        tellthen("This page hosted a game; its links went with it.",
                 "Press a key to host again, with fresh codes.");
    }
    const tavoline::net::Seat seat{seatopen, tavoline::computerkey, tavoline::ruvakey};
    std::string why;
    while (!tavoline::web::starthostpage(relay, seat, why)) {
        tellthen("tavoline: " + why, "Press a key to try again.");
    }
    tavoline::intronotes[0] = tavoline::web::hostjoinline();
    tavoline::intronotes[1] = tavoline::web::hostwatchline();
    tavoline::intronotes[2] = tavoline::web::hostjoinlink();
    tavoline::intronotes[3] = tavoline::web::hostwatchlink();
}

} // namespace

int main() {
    char *const query = page_query();
    tavoline::options::Options options;
    std::string problem;
    const bool good = tavoline::options::readquery(query, options, problem);
    std::free(query);
    if (!good) {
        page_usage(("tavoline: " + problem).c_str(), tavoline::web::USAGE, tavoline::web::HELP);
        return 2;
    }
    // W A S D by their place on the keyboard are Ruva's, as the game's seat says.
    tavoline::pc::positionalletters(tavoline::isruvaletter);
    std::string error;
    const tavoline::pc::Backend *const backend = tavoline::web::start(error);
    if (backend == nullptr) {
        tavoline::web::say("tavoline: " + error);
        return 1;
    }
    tavoline::web::settitlesource(title);
    tavoline::introguide = "Keys and more: the About button beside the picture";
    tavoline::net::Role role = tavoline::net::Role::watcher;
    tavoline::net::Code code;
    tavoline::web::Ask ask = tavoline::web::Ask::nothing;
    if (tavoline::web::remotefragment(role, code, ask)) {
        tavoline::pc::start(*backend, options.volume);
        tavoline::web::runremotepage(role, code, ask, tavoline::ruvakey);
    }
    const std::string bestpath = tavoline::best::bestpath();
    page_loadbest(bestpath.c_str());
    const bool hosting = options.host.has_value();
    if (hosting) {
        tavoline::pc::start(*backend, options.volume);
        starthosting(*options.relay);
    }
    for (;;) {
        tavoline::pc::start(*backend, options.volume);
        tavoline::replay::GameOptions game = options.game;
        std::string said; // before the line on leaving
        bool replaying = false;
        if (hosting && page_takereplay(REPLAY_PATH) != 0) {
            std::remove(REPLAY_PATH); // as --host refuses --replay
            showleaving("tavoline: a hosted game plays no recording");
            continue;
        }
        if (page_takereplay(REPLAY_PATH) != 0) {
            tavoline::replay::Recording recording;
            if (tavoline::replay::loadrecording(REPLAY_PATH, recording, error)) {
                game = recording.options;
                tavoline::replay::startplayback(std::move(recording), true);
                replaying = true;
            }
            std::remove(REPLAY_PATH);
            if (!replaying) {
                // As --replay would tell it before the game: told now, and the page plays on.
                tavoline::replay::reset();
                showleaving("tavoline: " + error);
                continue;
            }
        }
        if (!replaying && options.record) {
            std::remove(RECORD_PATH);
            if (!tavoline::replay::startrecording(RECORD_PATH, game, true, error)) {
                said += "tavoline: " + error + "\n";
            }
        }
        // Nothing of the last game's records (a demo that was running) reaches this one.
        tavoline::resetrecords();
        tavoline::computer.opponent = game.computer;
        tavoline::computer.demo = game.demo;
        bool dropped = false;
        try {
            tavoline::runmain(static_cast<std::uint8_t>(game.players));
            error = tavoline::replay::unplayed();
        } catch (const tavoline::replay::PlaybackOver &over) {
            error = over.message;
        } catch (const tavoline::web::Interrupted &interrupted) {
            dropped = interrupted.why == tavoline::web::Interrupted::Why::replay;
            error.clear();
        }
        // A game ended inside play (Ctrl+C, a dropped recording) leaves the machine as play had it.
        tavoline::pauseonhold(0);
        if (!error.empty()) {
            said += "tavoline: the recording: " + error + "\n";
        }
        const bool counts = !tavoline::replay::playing();
        const tavoline::best::RESULT result = tavoline::gameresult();
        std::string warnings;
        std::string line;
        if (result.played) {
            line = tavoline::best::leaving(result, bestpath, counts, warnings);
        }
        page_savebest(bestpath.c_str());
        const bool recorded = tavoline::replay::recording();
        tavoline::replay::finish();
        const std::string fault = tavoline::replay::recordingfault();
        tavoline::replay::reset();
        if (recorded) {
            page_offerrecording(RECORD_PATH);
            warnings += "The game's recording: Download the recording, beside the picture.\n";
        }
        if (!fault.empty()) {
            warnings += "tavoline: " + fault + "\n";
        }
        if (dropped) {
            continue; // the dropped recording plays at once
        }
        showleaving(said + inbrowserwords(warnings, bestpath) +
                    (line.empty() ? "No game was played." : line));
    }
}
