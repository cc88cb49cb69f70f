// tavoline: the game in a terminal. Without options it is the classic one-player game.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include "game/computer.h"
#include "game/statemachine.h"
#include "platform/replay/tap.h"
#include "platform/terminal/terminal.h"

namespace {

constexpr int EXIT_FAILURE_ONE = 1;
constexpr int EXIT_USAGE = 2;

const char USAGE[] =
    "usage: tavoline [--players 1|2] [--computer] [--demo] [--mute] [--record FILE]\n"
    "       tavoline --replay FILE [--mute]\n"
    "       tavoline --help | --version\n";

const char HELP[] = "Steer a worm around a walled board to eat the digits 1 to 9.\n"
                    "\n"
                    "  --players 2    two players at one keyboard\n"
                    "  --computer     the computer steers Ruva, the second worm\n"
                    "  --demo         the computer plays when no key comes at the title\n"
                    "  --mute         no sound\n"
                    "  --record FILE  write the game into FILE (a new file)\n"
                    "  --replay FILE  show the game recorded in FILE; Esc or q stops it\n"
                    "  --help         this text\n"
                    "  --version      the version\n"
                    "\n"
                    "Keys: the arrows steer Diroz (player 1), W A S D steer Ruva (player 2),\n"
                    "P pauses, Esc asks whether to quit.\n";

int usage(const char *problem, const char *what) {
    std::fprintf(stderr, "tavoline: %s '%s'\n%s", problem, what, USAGE);
    return EXIT_USAGE;
}

// The value of an option given as "--name value" or "--name=value"; nullptr when missing.
const char *optionvalue(const char *arg, std::size_t namelength, int argc, char **argv, int &i) {
    if (arg[namelength] == '=') {
        return arg + namelength + 1;
    }
    return i + 1 < argc ? argv[++i] : nullptr;
}

bool isoption(const char *arg, const char *name) {
    const std::size_t n = std::strlen(name);
    return std::strncmp(arg, name, n) == 0 && (arg[n] == '\0' || arg[n] == '=');
}

} // namespace

int main(int argc, char **argv) {
    tavoline::terminal::Options options;
    tavoline::replay::GameOptions game;
    bool playersgiven = false;
    const char *recordpath = nullptr;
    const char *replaypath = nullptr;
    for (int i = 1; i < argc; ++i) {
        const char *arg = argv[i];
        if (std::strcmp(arg, "--help") == 0 || std::strcmp(arg, "-h") == 0) {
            std::fputs(USAGE, stdout);
            std::fputs(HELP, stdout);
            return 0;
        }
        if (std::strcmp(arg, "--version") == 0) {
            std::puts("tavoline " TAVOLINE_VERSION);
            return 0;
        }
        if (std::strcmp(arg, "--mute") == 0) {
            options.mute = true;
        } else if (std::strcmp(arg, "--computer") == 0) {
            game.computer = true;
        } else if (std::strcmp(arg, "--demo") == 0) {
            game.demo = true;
        } else if (isoption(arg, "--players")) {
            const char *value = optionvalue(arg, 9, argc, argv, i);
            if (value == nullptr) {
                return usage("missing the number of players after", arg);
            }
            if (std::strcmp(value, "1") != 0 && std::strcmp(value, "2") != 0) {
                return usage("the number of players is 1 or 2, not", value);
            }
            game.players = value[0] - '0';
            playersgiven = true;
        } else if (isoption(arg, "--record") || isoption(arg, "--replay")) {
            const bool record = arg[4] == 'c';
            const char *value = optionvalue(arg, 8, argc, argv, i);
            if (value == nullptr || *value == '\0') {
                return usage("missing the file after", arg);
            }
            (record ? recordpath : replaypath) = value;
        } else {
            return usage("unknown option", arg);
        }
    }
    if (game.computer) {
        // The computer's worm is the second one.
        if (playersgiven && game.players == 1) {
            return usage("the computer steers the second worm; it needs two, not", "--players 1");
        }
        game.players = 2;
    }
    if (replaypath != nullptr &&
        (recordpath != nullptr || playersgiven || game.computer || game.demo)) {
        return usage("a replay plays as it was recorded; it takes only --mute, not",
                     recordpath != nullptr ? "--record"
                     : playersgiven        ? "--players"
                     : game.computer       ? "--computer"
                                           : "--demo");
    }

    // Files first, so that a fault is told before the terminal is taken.
    std::string error;
    if (replaypath != nullptr) {
        tavoline::replay::Recording recording;
        if (!tavoline::replay::loadrecording(replaypath, recording, error)) {
            std::fprintf(stderr, "tavoline: %s\n", error.c_str());
            return EXIT_FAILURE_ONE;
        }
        game = recording.options;
        tavoline::replay::startplayback(recording, true);
    } else if (recordpath != nullptr &&
               !tavoline::replay::startrecording(recordpath, game, true, error)) {
        std::fprintf(stderr, "tavoline: %s\n", error.c_str());
        return EXIT_FAILURE_ONE;
    }
    tavoline::computer.opponent = game.computer;
    tavoline::computer.demo = game.demo;

    if (!tavoline::terminal::start(options)) {
        tavoline::replay::abandon();
        return EXIT_FAILURE_ONE;
    }
    int status = 0;
    try {
        tavoline::runmain(static_cast<std::uint8_t>(game.players));
        error = tavoline::replay::unplayed();
    } catch (const tavoline::replay::PlaybackOver &over) {
        error = over.message;
    }
    tavoline::terminal::stop();
    if (!error.empty()) {
        std::fprintf(stderr, "tavoline: %s: %s\n", replaypath, error.c_str());
        status = EXIT_FAILURE_ONE;
    }
    return status;
}
