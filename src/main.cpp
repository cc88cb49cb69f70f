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
#include "game/seat.h"
#include "game/statemachine.h"
#include "platform/net/netgame.h"
#include "platform/pc/backend.h"
#include "platform/pc/keypress.h"
#include "platform/replay/tap.h"
#include "platform/terminal/terminal.h"
#include "platform/window/window.h"
#include "screen/intro.h"

namespace {

constexpr int EXIT_USAGE = 2;

const char USAGE[] =
    "usage: tavoline [--players 1|2] [--computer] [--demo] [--mute | --volume 0..100]\n"
    "                [--record FILE] [--window]\n"
    "       tavoline --replay FILE [--mute | --volume 0..100] [--window]\n"
    "       tavoline --host [[ADDRESS:]PORT] [--record FILE] [--mute | --volume 0..100]\n"
    "                [--window]\n"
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
                    "  --host [[ADDRESS:]PORT]\n"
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
                    "P pauses, Esc asks whether to quit; on a host, F9 sends the guest away.\n";

int usage(const char *problem, const char *what) {
    std::fprintf(stderr, "tavoline: %s '%s'\n%s", problem, what, USAGE);
    return EXIT_USAGE;
}

// The options, read from a table of our own: getopt_long would take abbreviations ("--hel") and
// a value of --host only after '=', where the command line has always taken neither and both.
enum class Opt : std::uint8_t {
    help,
    version,
    mute,
    window,
    volume,
    computer,
    demo,
    players,
    record,
    replay,
    host,
    join,
    watch,
    code,
};

// What an option takes: nothing; a value, as "--name value" or "--name=value"; or a value that
// may be left out, taken from the next word only when that is no option.
enum class Takes : std::uint8_t { nothing, value, maybe };

struct Option {
    const char *name;
    Opt opt;
    Takes takes;
    const char *missing = nullptr; // the message for a value left out
    bool emptymissing = false;     // an empty value is one left out
};

constexpr Option OPTIONS[] = {
    {"--help", Opt::help, Takes::nothing},
    {"-h", Opt::help, Takes::nothing},
    {"--version", Opt::version, Takes::nothing},
    {"--mute", Opt::mute, Takes::nothing},
    {"--window", Opt::window, Takes::nothing},
    {"--volume", Opt::volume, Takes::value, "missing the volume after"},
    {"--computer", Opt::computer, Takes::nothing},
    {"--demo", Opt::demo, Takes::nothing},
    {"--players", Opt::players, Takes::value, "missing the number of players after"},
    {"--record", Opt::record, Takes::value, "missing the file after", true},
    {"--replay", Opt::replay, Takes::value, "missing the file after", true},
    {"--host", Opt::host, Takes::maybe},
    {"--join", Opt::join, Takes::value, "missing the host after", true},
    {"--watch", Opt::watch, Takes::value, "missing the host after", true},
    {"--code", Opt::code, Takes::value, "missing the code after"},
};

// The option that the word names ("--name", or "--name=value" for one that takes a value);
// nullptr for none.
const Option *findoption(const char *word) {
    for (const Option &o : OPTIONS) {
        const std::size_t n = std::strlen(o.name);
        if (std::strncmp(word, o.name, n) == 0 &&
            (word[n] == '\0' || (word[n] == '=' && o.takes != Takes::nothing))) {
            return &o;
        }
    }
    return nullptr;
}

// The option's value at argv[i], moving i past a value in the next word; nullptr when there is
// none, "" for a --host without one.
const char *optionvalue(const Option &o, int argc, char **argv, int &i) {
    const char *eq = std::strchr(argv[i], '=');
    if (eq != nullptr) {
        return eq + 1;
    }
    if (o.takes == Takes::maybe) {
        return i + 1 < argc && argv[i + 1][0] != '-' ? argv[++i] : "";
    }
    return i + 1 < argc ? argv[++i] : nullptr;
}

// --help and --version: a standard output that cannot take the text (a full disk) is an error.
int printed(const char *what) {
    if (std::fflush(stdout) != 0 || std::ferror(stdout) != 0) {
        std::fprintf(stderr, "tavoline: cannot write the %s: %s\n", what, std::strerror(errno));
        return EXIT_FAILURE;
    }
    return 0;
}

// The command lines and the browser addresses a hosted game shows for its guest and watchers (the
// network keeps them: the join line changes when the host sends the guest away).
const char *hostlines[tavoline::INTRO_NOTES] = {};

// On the way out, once the terminal is given back: the line with the result and the best
// score, which a replay does not count for, nor a worm the computer steered (the game's seat
// says which); a hosted game's command lines after it.
void leaving() {
    tavoline::best::printleavingline(tavoline::gameresult(), !tavoline::replay::playing());
    for (const char *line : hostlines) {
        if (line != nullptr && *line != '\0') {
            std::printf("%s\n", line);
        }
    }
    tavoline::replay::finish();
}

// Ruva's seat in a hosted game, as the game's seat has it, in the network's terms.
tavoline::net::SeatOpen seatopen() {
    using tavoline::net::SeatOpen;
    const std::uint8_t open = tavoline::seatopen();
    return open == tavoline::SEAT_OPEN_NOW    ? SeatOpen::now
           : open == tavoline::SEAT_OPEN_SOON ? SeatOpen::soon
                                              : SeatOpen::no;
}

} // namespace

int main(int argc, char **argv) {
    int volume = 100; // 0..100; 0 opens no audio device and loads no audio library
    tavoline::replay::GameOptions options; // the game's options, as a recording keeps them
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
        const Option *option = findoption(arg);
        if (option == nullptr) {
            return usage("unknown option", arg);
        }
        const char *value = nullptr;
        if (option->takes != Takes::nothing) {
            value = optionvalue(*option, argc, argv, i);
            if (value == nullptr || (option->emptymissing && *value == '\0')) {
                return usage(option->missing, arg);
            }
        }
        switch (option->opt) {
        case Opt::help:
            std::fputs(USAGE, stdout);
            std::fputs(HELP, stdout);
            return printed("help");
        case Opt::version:
            std::puts("tavoline " TAVOLINE_VERSION);
            return printed("version");
        case Opt::mute:
            // The usage gives the two as either-or: a pair would leave the sound to their order.
            if (volumegiven) {
                return usage("--volume does not go with", arg);
            }
            mutegiven = true;
            volume = 0;
            break;
        case Opt::window:
            window = true;
            break;
        case Opt::volume: {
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
            break;
        }
        case Opt::computer:
            options.computer = true;
            break;
        case Opt::demo:
            options.demo = true;
            break;
        case Opt::players:
            if (std::strcmp(value, "1") != 0 && std::strcmp(value, "2") != 0) {
                return usage("the number of players is 1 or 2, not", value);
            }
            options.players = value[0] - '0';
            playersgiven = true;
            break;
        case Opt::record:
            recordpath = value;
            break;
        case Opt::replay:
            replaypath = value;
            break;
        case Opt::host:
            hostspec = value; // "" for every address and the default port
            break;
        case Opt::join:
        case Opt::watch:
            if (remotespec != nullptr) {
                return usage("one game at a time: --join or --watch once, not again", arg);
            }
            remotespec = value;
            role = option->opt == Opt::join ? tavoline::net::Role::guest
                                            : tavoline::net::Role::watcher;
            break;
        case Opt::code:
            codegiven = value;
            break;
        }
    }
    if (remotespec != nullptr &&
        (hostspec != nullptr || recordpath != nullptr || replaypath != nullptr || playersgiven ||
         options.computer || options.demo)) {
        return usage("a remote screen shows the host's game; it takes only --code, --mute, "
                     "--volume and --window, not",
                     hostspec != nullptr     ? "--host"
                     : recordpath != nullptr ? "--record"
                     : replaypath != nullptr ? "--replay"
                     : playersgiven          ? "--players"
                     : options.computer      ? "--computer"
                                             : "--demo");
    }
    if (codegiven != nullptr && remotespec == nullptr) {
        return usage("the code is for --join or --watch:", "--code");
    }
    const bool oneworm = playersgiven && options.players == 1;
    if (hostspec != nullptr &&
        (replaypath != nullptr || oneworm || options.computer || options.demo)) {
        return usage("a hosted game is for two worms, Ruva the guest's or the computer's; it "
                     "does not take",
                     replaypath != nullptr ? "--replay"
                     : oneworm             ? "--players 1"
                     : options.computer    ? "--computer"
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
        options.players = 2;
    }
    if (options.computer) {
        // The computer's worm is the second one.
        if (playersgiven && options.players == 1) {
            return usage("the computer steers the second worm; it needs two, not", "--players 1");
        }
        options.players = 2;
    }
    if (replaypath != nullptr &&
        (recordpath != nullptr || playersgiven || options.computer || options.demo)) {
        return usage("a replay plays as it was recorded; it takes only --mute, --volume and "
                     "--window, not",
                     recordpath != nullptr ? "--record"
                     : playersgiven        ? "--players"
                     : options.computer    ? "--computer"
                                           : "--demo");
    }

    // Files first, so that a fault is told before the terminal is taken.
    if (replaypath != nullptr) {
        tavoline::replay::Recording recording;
        if (!tavoline::replay::loadrecording(replaypath, recording, error)) {
            std::fprintf(stderr, "tavoline: %s\n", error.c_str());
            return EXIT_FAILURE;
        }
        options = recording.options;
        tavoline::replay::startplayback(std::move(recording), true);
    } else if (recordpath != nullptr &&
               !tavoline::replay::startrecording(recordpath, options, true, error)) {
        std::fprintf(stderr, "tavoline: %s\n", error.c_str());
        return EXIT_FAILURE;
    }
    tavoline::computer.opponent = options.computer;
    tavoline::computer.demo = options.demo;

    // A remote screen: connected and greeted before the terminal is taken, so that a wrong code
    // or an unreachable host is told on the shell's own screen.
    if (remotespec != nullptr) {
        tavoline::net::Code code;
        if (!tavoline::net::readcode(codegiven, code)) {
            return EXIT_FAILURE;
        }
        const char *ssh = std::getenv("TAVOLINE_SSH");
        if (!tavoline::net::joingame(address, role, code,
                                     ssh != nullptr && *ssh != '\0' ? ssh : "ssh", error)) {
            // The host quitting as it greets is no failure of this remote's, as later.
            const bool quit = error == tavoline::net::reasontext(tavoline::net::Reason::quit);
            std::fprintf(quit ? stdout : stderr, "tavoline: %s\n", error.c_str());
            return quit ? 0 : EXIT_FAILURE;
        }
    } else if (hostspec != nullptr) {
        const tavoline::net::Seat seat{seatopen, tavoline::computerkey, tavoline::ruvakey};
        if (!tavoline::net::hostgame(address, seat, error)) {
            std::fprintf(stderr, "tavoline: %s\n", error.c_str());
            tavoline::replay::abandon();
            return EXIT_FAILURE;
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
    tavoline::pc::positionalletters(tavoline::isruvaletter);
    const tavoline::pc::Backend *const backend =
        window ? tavoline::window::start(error) : tavoline::terminal::start({}, error);
    if (backend == nullptr) {
        std::fprintf(stderr, "tavoline: %s\n", error.c_str());
        tavoline::replay::abandon();
        return EXIT_FAILURE;
    }
    tavoline::pc::start(*backend, volume);
    if (remotespec != nullptr) {
        tavoline::net::runremote(role, tavoline::ruvakey);
    }
    tavoline::pc::atleaving(leaving);
    int status = 0;
    try {
        tavoline::runmain(static_cast<std::uint8_t>(options.players));
        error = tavoline::replay::unplayed();
    } catch (const tavoline::replay::PlaybackOver &over) {
        error = over.message;
    }
    // The way out's steps first, so that the message is seen on the shell's own screen; finish
    // then only ends the program.
    tavoline::pc::stop();
    if (!error.empty()) {
        std::fprintf(stderr, "tavoline: %s: %s\n", replaypath, error.c_str());
        status = EXIT_FAILURE;
    }
    // A recording asked for and cut short (a full disk) was told on leaving; the status says so.
    if (!tavoline::replay::recordingfault().empty()) {
        status = EXIT_FAILURE;
    }
    tavoline::pc::finish(status);
}
