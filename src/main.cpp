// tavoline: the game in a terminal, in a window of its own, or over a network. Without options
// it is the one-player game in the terminal.
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>

#include "best/leaving.h"
#include "game/computer.h"
#include "game/game.h"
#include "game/result.h"
#include "game/statemachine.h"
#include "platform/net/netgame.h"
#include "platform/pc/backend.h"
#include "platform/replay/tap.h"
#include "platform/terminal/terminal.h"
#include "platform/window/window.h"
#include "screen/intro.h"

namespace {

constexpr int EXIT_FAILURE_ONE = 1;
constexpr int EXIT_USAGE = 2;

const char USAGE[] =
    "usage: tavoline [--players 1|2] [--computer] [--demo] [--mute | --volume 0..100]\n"
    "                [--record FILE] [--window]\n"
    "       tavoline --replay FILE [--mute | --volume 0..100] [--window]\n"
    "       tavoline --host [ADDRESS:]PORT [--record FILE] [--mute | --volume 0..100] [--window]\n"
    "       tavoline --join | --watch HOST[:PORT] [--code CODE] [--mute | --volume 0..100]\n"
    "                [--window]\n"
    "       tavoline --help | --version\n";

const char HELP[] = "Steer a worm around a walled board to eat the digits 1 to 9.\n"
                    "\n"
                    "  --players 2    two players at one keyboard\n"
                    "  --computer     the computer steers Ruva, the second worm\n"
                    "  --demo         the computer plays when no key comes at the title\n"
                    "  --mute         no sound\n"
                    "  --volume N     sound at N of 100 (0 is --mute); 100 unless told\n"
                    "  --record FILE  write the game into FILE (a new file)\n"
                    "  --replay FILE  show the game recorded in FILE; Esc or q stops it; a box\n"
                    "                 says when it has ended, and any key then leaves\n"
                    "  --window       the 80x25 text mode in a window of its own, with the PC's\n"
                    "                 font (F11 or Alt+Enter: full screen)\n"
                    "  --host [ADDRESS:]PORT\n"
                    "                 host a game for a guest on another machine, who steers\n"
                    "                 Ruva, and for watchers; every address and port 7345\n"
                    "                 unless told\n"
                    "  --join HOST[:PORT]\n"
                    "                 steer Ruva in the game hosted there; or through ssh with\n"
                    "                 ssh://[USER@]HOST[:SSHPORT][/PORT]\n"
                    "  --watch HOST[:PORT]\n"
                    "                 watch the game hosted there, the same ways\n"
                    "  --code CODE    the join or watch code the host shows (else asked for)\n"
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

// --help and --version: a standard output that cannot take the text (a full disk) is an error.
int printed(const char *what) {
    if (std::fflush(stdout) != 0 || std::ferror(stdout) != 0) {
        std::fprintf(stderr, "tavoline: cannot write the %s: %s\n", what, std::strerror(errno));
        return EXIT_FAILURE_ONE;
    }
    return 0;
}

// The command lines and the browser addresses a hosted game shows for its guest and watchers (the
// network keeps them: the join line changes when the host sends the guest away).
const char *hostlines[tavoline::INTRO_NOTES] = {};

// On the way out, once the terminal is given back: the line with the result and the best
// score, which a game watched rather than played does not count for; a hosted game's command
// lines after it.
void leaving() {
    const bool counts = !tavoline::replay::playing() && !tavoline::computersteers(0) &&
                        !tavoline::computersteers(1);
    tavoline::best::printleavingline(tavoline::gameresult(), counts);
    for (const char *line : hostlines) {
        if (line != nullptr && *line != '\0') {
            std::printf("%s\n", line);
        }
    }
    tavoline::replay::finish();
}

// Ruva's seat in a hosted game: keys reach it only in play; with no guest the computer
// presses the key a player would, one at a read, as it does for --computer.
tavoline::net::SeatOpen seatopen() {
    using tavoline::net::SeatOpen;
    const std::uint8_t state = tavoline::game.state;
    if (tavoline::game.maxworms != 2) {
        return SeatOpen::no;
    }
    return state == tavoline::STATE_PLAY ? SeatOpen::now
           : state == tavoline::STATE_INITLEVEL || state == tavoline::STATE_NUMBEREAT
               ? SeatOpen::soon
               : SeatOpen::no;
}

std::uint16_t computerkey() {
    const int direc = tavoline::planturn(1);
    if (direc == tavoline::game.worm[1].newdirec) {
        return 0;
    }
    return direc == tavoline::DIR_UP     ? 'w'
           : direc == tavoline::DIR_DOWN ? 's'
           : direc == tavoline::DIR_LEFT ? 'a'
                                         : 'd';
}

} // namespace

int main(int argc, char **argv) {
    int volume = 100; // 0..100; 0 opens no audio device and loads no audio library
    tavoline::replay::GameOptions game;
    bool playersgiven = false;
    const char *recordpath = nullptr;
    const char *replaypath = nullptr;
    bool window = false;
    bool mutegiven = false;
    bool volumegiven = false;
    const char *hostspec = nullptr; // --host, "" for every address and the default port
    const char *remotespec = nullptr;
    tavoline::net::Role role = tavoline::net::Role::guest;
    const char *codegiven = nullptr;
    std::string error;
    for (int i = 1; i < argc; ++i) {
        const char *arg = argv[i];
        if (std::strcmp(arg, "--help") == 0 || std::strcmp(arg, "-h") == 0) {
            std::fputs(USAGE, stdout);
            std::fputs(HELP, stdout);
            return printed("help");
        }
        if (std::strcmp(arg, "--version") == 0) {
            std::puts("tavoline " TAVOLINE_VERSION);
            return printed("version");
        }
        if (std::strcmp(arg, "--mute") == 0) {
            // The usage gives the two as either-or: a pair would leave the sound to their order.
            if (volumegiven) {
                return usage("--volume does not go with", arg);
            }
            mutegiven = true;
            volume = 0;
        } else if (std::strcmp(arg, "--window") == 0) {
            window = true;
        } else if (isoption(arg, "--volume")) {
            const char *value = optionvalue(arg, 8, argc, argv, i);
            if (value == nullptr) {
                return usage("missing the volume after", arg);
            }
            char *end = nullptr;
            const long level = std::strtol(value, &end, 10);
            if (*value == '\0' || *end != '\0' || level < 0 || level > 100) {
                return usage("the volume is a whole number from 0 to 100, not", value);
            }
            if (mutegiven) {
                return usage("--mute does not go with", "--volume");
            }
            volumegiven = true;
            volume = static_cast<int>(level);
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
        } else if (isoption(arg, "--host")) {
            // Its value is optional: "--host" alone, or before another option, takes the defaults.
            if (arg[6] == '=') {
                hostspec = arg + 7;
            } else if (i + 1 < argc && argv[i + 1][0] != '-') {
                hostspec = argv[++i];
            } else {
                hostspec = "";
            }
        } else if (isoption(arg, "--join") || isoption(arg, "--watch")) {
            const bool join = arg[2] == 'j';
            const char *value = optionvalue(arg, join ? 6 : 7, argc, argv, i);
            if (value == nullptr || *value == '\0') {
                return usage("missing the host after", arg);
            }
            if (remotespec != nullptr) {
                return usage("one game at a time: --join or --watch once, not again", arg);
            }
            remotespec = value;
            role = join ? tavoline::net::Role::guest : tavoline::net::Role::watcher;
        } else if (isoption(arg, "--code")) {
            codegiven = optionvalue(arg, 6, argc, argv, i);
            if (codegiven == nullptr) {
                return usage("missing the code after", arg);
            }
        } else {
            return usage("unknown option", arg);
        }
    }
    if (remotespec != nullptr &&
        (hostspec != nullptr || recordpath != nullptr || replaypath != nullptr || playersgiven ||
         game.computer || game.demo)) {
        return usage("a remote screen shows the host's game; it takes only --code, --mute, "
                     "--volume and --window, not",
                     hostspec != nullptr     ? "--host"
                     : recordpath != nullptr ? "--record"
                     : replaypath != nullptr ? "--replay"
                     : playersgiven          ? "--players"
                     : game.computer         ? "--computer"
                                             : "--demo");
    }
    if (codegiven != nullptr && remotespec == nullptr) {
        return usage("the code is for --join or --watch:", "--code");
    }
    const bool oneworm = playersgiven && game.players == 1;
    if (hostspec != nullptr && (replaypath != nullptr || oneworm || game.computer || game.demo)) {
        return usage("a hosted game is for two worms, Ruva the guest's or the computer's; it "
                     "does not take",
                     replaypath != nullptr ? "--replay"
                     : oneworm             ? "--players 1"
                     : game.computer       ? "--computer"
                                           : "--demo");
    }
    tavoline::net::Address address;
    if (hostspec != nullptr && !tavoline::net::parsehostaddress(hostspec, address, error)) {
        return usage((error + ":").c_str(), hostspec);
    }
    if (remotespec != nullptr && !tavoline::net::parseremoteaddress(remotespec, address, error)) {
        return usage((error + ":").c_str(), remotespec);
    }
    if (hostspec != nullptr) {
        game.players = 2;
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
        return usage("a replay plays as it was recorded; it takes only --mute, --volume and "
                     "--window, not",
                     recordpath != nullptr ? "--record"
                     : playersgiven        ? "--players"
                     : game.computer       ? "--computer"
                                           : "--demo");
    }

    // Files first, so that a fault is told before the terminal is taken.
    if (replaypath != nullptr) {
        tavoline::replay::Recording recording;
        if (!tavoline::replay::loadrecording(replaypath, recording, error)) {
            std::fprintf(stderr, "tavoline: %s\n", error.c_str());
            return EXIT_FAILURE_ONE;
        }
        game = recording.options;
        tavoline::replay::startplayback(std::move(recording), true);
    } else if (recordpath != nullptr &&
               !tavoline::replay::startrecording(recordpath, game, true, error)) {
        std::fprintf(stderr, "tavoline: %s\n", error.c_str());
        return EXIT_FAILURE_ONE;
    }
    tavoline::computer.opponent = game.computer;
    tavoline::computer.demo = game.demo;

    // A remote screen: connected and greeted before the terminal is taken, so that a wrong code
    // or an unreachable host is told on the shell's own screen.
    if (remotespec != nullptr) {
        tavoline::net::Code code;
        if (!tavoline::net::readcode(codegiven, code)) {
            return EXIT_FAILURE_ONE;
        }
        const char *ssh = std::getenv("TAVOLINE_SSH");
        if (!tavoline::net::joingame(address, role, code,
                                     ssh != nullptr && *ssh != '\0' ? ssh : "ssh", error)) {
            // The host quitting as it greets is no failure of this remote's, as later.
            const bool quit = error == tavoline::net::reasontext(tavoline::net::Reason::quit);
            std::fprintf(quit ? stdout : stderr, "tavoline: %s\n", error.c_str());
            return quit ? 0 : EXIT_FAILURE_ONE;
        }
    } else if (hostspec != nullptr) {
        const tavoline::net::Seat seat{seatopen, computerkey};
        if (!tavoline::net::hostgame(address, seat, error)) {
            std::fprintf(stderr, "tavoline: %s\n", error.c_str());
            tavoline::replay::abandon();
            return EXIT_FAILURE_ONE;
        }
        hostlines[0] = tavoline::net::joinline();
        hostlines[1] = tavoline::net::watchline();
        hostlines[2] = tavoline::net::joinlink();
        hostlines[3] = tavoline::net::watchlink();
        for (int n = 0; n < tavoline::INTRO_NOTES; ++n) {
            tavoline::intronotes[n] = hostlines[n];
        }
    }

    // Both back ends start the same way: the back end, then the machine on it.
    const tavoline::pc::Backend *const backend =
        window ? tavoline::window::start(error) : tavoline::terminal::start({}, error);
    if (backend == nullptr) {
        std::fprintf(stderr, "tavoline: %s\n", error.c_str());
        tavoline::replay::abandon();
        return EXIT_FAILURE_ONE;
    }
    tavoline::pc::start(*backend, volume);
    if (remotespec != nullptr) {
        tavoline::net::runremote(role);
    }
    tavoline::pc::atleaving(leaving);
    int status = 0;
    try {
        tavoline::runmain(static_cast<std::uint8_t>(game.players));
        error = tavoline::replay::unplayed();
    } catch (const tavoline::replay::PlaybackOver &over) {
        error = over.message;
    }
    // The way out's steps first, so that the message is seen on the shell's own screen; finish
    // then only ends the program.
    tavoline::pc::stop();
    if (!error.empty()) {
        std::fprintf(stderr, "tavoline: %s: %s\n", replaypath, error.c_str());
        status = EXIT_FAILURE_ONE;
    }
    // A recording asked for and cut short (a full disk) was told on leaving; the status says so.
    if (!tavoline::replay::recordingfault().empty()) {
        status = EXIT_FAILURE_ONE;
    }
    tavoline::pc::finish(status);
}
