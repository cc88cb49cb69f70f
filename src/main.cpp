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
#include "platform/options.h"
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
    "       tavoline --host [[ADDRESS:]PORT] [--public-name NAME] [--record FILE]\n"
    "                [--mute | --volume 0..100] [--window]\n"
    "       tavoline --join | --watch HOST[:PORT] [--code CODE] [--mute | --volume 0..100]\n"
    "                [--window]\n"
    "       tavoline --host | --join | --watch --relay URL [...]\n"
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
                    "  --public-name NAME\n"
                    "                 the name of a web server in front of the host (a proxy\n"
                    "                 with TLS), under which its page is served too\n"
                    "  --join HOST[:PORT]\n"
                    "                 steer Ruva in the game hosted there; or through ssh with\n"
                    "                 ssh://[USER@]HOST[:SSHPORT][/PORT]\n"
                    "  --watch HOST[:PORT]\n"
                    "                 watch the game hosted there, the same ways\n"
                    "  --code CODE    the join or watch code the host shows (else asked for)\n"
                    "  --relay URL    host, join or watch through a relay (a NATS server), so\n"
                    "                 that nobody's port is open: nats://HOST[:PORT], or\n"
                    "                 tls://HOST[:PORT] for TLS; port 4222 unless told\n"
                    "  --relay-ws URL the relay's WebSocket address in a host's page links\n"
                    "                 (wss://HOST unless told)\n"
                    "  --help         this text\n"
                    "  --version      the version\n"
                    "\n"
                    "Keys: the arrows steer Diroz (player 1), W A S D steer Ruva (player 2),\n"
                    "P pauses, Esc asks whether to quit; on a host, F9 sends the guest away.\n";

int usage(const std::string &problem) {
    std::fprintf(stderr, "tavoline: %s\n%s", problem.c_str(), USAGE);
    return EXIT_USAGE;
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

// The files first, so that a fault is told before the terminal is taken: the recording played
// back, whose options the game then takes, or the one to write. False when one cannot be had.
bool startfiles(tavoline::options::Options &options, std::string &error) {
    if (options.replay) {
        tavoline::replay::Recording recording;
        if (!tavoline::replay::loadrecording(options.replay->c_str(), recording, error)) {
            return false;
        }
        options.game = recording.options;
        tavoline::replay::startplayback(std::move(recording), true);
        return true;
    }
    return !options.record ||
           tavoline::replay::startrecording(options.record->c_str(), options.game, true, error);
}

// A remote screen: connected and greeted before the terminal is taken, so that a wrong code or an
// unreachable host is told on the shell's own screen. A host: listening, with its lines shown on
// the intro. -1 when the program goes on, else its status.
int startnetwork(const tavoline::options::Options &options, const tavoline::net::Address &address,
                 const tavoline::net::RelayAddress &relay) {
    std::string error;
    if (options.remote && options.relay) {
        const tavoline::net::Role role =
            options.watch ? tavoline::net::Role::watcher : tavoline::net::Role::guest;
        tavoline::net::RelayCode code;
        if (!tavoline::net::readcode(options.code ? options.code->c_str() : nullptr, code)) {
            return EXIT_FAILURE;
        }
        if (!tavoline::net::joinrelaygame(relay, role, code, error)) {
            const bool quit = error == tavoline::net::reasontext(tavoline::net::Reason::quit);
            std::fprintf(quit ? stdout : stderr, "tavoline: %s\n", error.c_str());
            return quit ? 0 : EXIT_FAILURE;
        }
    } else if (options.remote) {
        const tavoline::net::Role role =
            options.watch ? tavoline::net::Role::watcher : tavoline::net::Role::guest;
        tavoline::net::Code code;
        if (!tavoline::net::readcode(options.code ? options.code->c_str() : nullptr, code)) {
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
    } else if (options.host) {
        const tavoline::net::Seat seat{seatopen, tavoline::computerkey, tavoline::ruvakey};
        if (options.relay
                ? !tavoline::net::hostrelaygame(relay, options.relayws.value_or(""), seat, error)
                : !tavoline::net::hostgame(address, seat, options.publicname.value_or(""), error)) {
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
    return -1;
}

} // namespace

int main(int argc, char **argv) {
    tavoline::options::Options options;
    std::string error;
    if (!tavoline::options::readcommandline(argc, argv, options, error)) {
        return usage(error);
    }
    if (options.ask == tavoline::options::Ask::help) {
        std::fputs(USAGE, stdout);
        std::fputs(HELP, stdout);
        return printed("help");
    }
    if (options.ask == tavoline::options::Ask::version) {
        std::puts("tavoline " TAVOLINE_VERSION);
        return printed("version");
    }
    tavoline::net::Address address;
    if (options.host && !tavoline::net::parsehostaddress(*options.host, address, error)) {
        return usage(error + ": '" + *options.host + "'");
    }
    if (options.remote && !options.relay &&
        !tavoline::net::parseremoteaddress(*options.remote, address, error)) {
        return usage(error + ": '" + *options.remote + "'");
    }
    tavoline::net::RelayAddress relay;
    if (options.relay && !tavoline::net::parserelayaddress(*options.relay, relay, error)) {
        return usage(error + ": '" + *options.relay + "'");
    }
    if (!startfiles(options, error)) {
        std::fprintf(stderr, "tavoline: %s\n", error.c_str());
        return EXIT_FAILURE;
    }
    tavoline::computer.opponent = options.game.computer;
    tavoline::computer.demo = options.game.demo;
    const int status = startnetwork(options, address, relay);
    if (status >= 0) {
        return status;
    }

    // Both back ends start the same way: the back end, then the machine on it.
    tavoline::pc::positionalletters(tavoline::isruvaletter);
    const tavoline::pc::Backend *const backend =
        options.window ? tavoline::window::start(error) : tavoline::terminal::start({}, error);
    if (backend == nullptr) {
        std::fprintf(stderr, "tavoline: %s\n", error.c_str());
        tavoline::replay::abandon();
        return EXIT_FAILURE;
    }
    tavoline::pc::start(*backend, options.volume);
    if (options.remote) {
        tavoline::net::runremote(options.watch ? tavoline::net::Role::watcher
                                               : tavoline::net::Role::guest,
                                 tavoline::ruvakey);
    }
    tavoline::pc::atleaving(leaving);
    try {
        tavoline::runmain(static_cast<std::uint8_t>(options.game.players));
        error = tavoline::replay::unplayed();
    } catch (const tavoline::replay::PlaybackOver &over) {
        error = over.message;
    }
    // The way out's steps first, so that the message is seen on the shell's own screen; finish
    // then only ends the program.
    tavoline::pc::stop();
    int end = 0;
    if (!error.empty()) {
        std::fprintf(stderr, "tavoline: %s: %s\n", options.replay.value_or("").c_str(),
                     error.c_str());
        end = EXIT_FAILURE;
    }
    // A recording asked for and cut short (a full disk) was told on leaving; the status says so.
    if (!tavoline::replay::recordingfault().empty()) {
        end = EXIT_FAILURE;
    }
    tavoline::pc::finish(end);
}
