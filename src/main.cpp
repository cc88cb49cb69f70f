// tavoline: the game in a terminal, or in a window of its own. Without options it is the classic
// one-player game.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "game/statemachine.h"
#include "platform/pc/backend.h"
#include "platform/record/record.h"
#include "platform/terminal/terminal.h"
#include "platform/window/window.h"

namespace {

constexpr int EXIT_USAGE = 2;

const char USAGE[] = "usage: tavoline [--players 1|2] [--mute | --volume 0..100] [--window]\n"
                     "       tavoline --help | --version\n";

const char HELP[] = "Steer a worm around a walled board to eat the digits 1 to 9.\n"
                    "\n"
                    "  --players 2  two players at one keyboard\n"
                    "  --mute       no sound\n"
                    "  --volume N   sound at N of 100 (0 is --mute); 100 unless told\n"
                    "  --window     the 80x25 text mode in a window of its own, with the PC's\n"
                    "               font (F11 or Alt+Enter: full screen)\n"
                    "  --help       this text\n"
                    "  --version    the version\n"
                    "\n"
                    "Keys: the arrows steer Diroz (player 1), W A S D steer Ruva (player 2),\n"
                    "P pauses, Esc asks whether to quit.\n";

int usage(const char *problem, const char *what) {
    std::fprintf(stderr, "tavoline: %s '%s'\n%s", problem, what, USAGE);
    return EXIT_USAGE;
}

} // namespace

int main(int argc, char **argv) {
    tavoline::terminal::Options options;
    int players = 1;
    bool window = false;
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
            options.volume = 0;
        } else if (std::strcmp(arg, "--window") == 0) {
            window = true;
        } else if (std::strcmp(arg, "--volume") == 0 || std::strncmp(arg, "--volume=", 9) == 0) {
            const char *value = arg[8] == '=' ? arg + 9 : (i + 1 < argc ? argv[++i] : nullptr);
            if (value == nullptr) {
                return usage("missing the volume after", arg);
            }
            char *end = nullptr;
            const long volume = std::strtol(value, &end, 10);
            if (*value == '\0' || *end != '\0' || volume < 0 || volume > 100) {
                return usage("the volume is a whole number from 0 to 100, not", value);
            }
            options.volume = static_cast<int>(volume);
        } else if (std::strcmp(arg, "--players") == 0 || std::strncmp(arg, "--players=", 10) == 0) {
            const char *value = arg[9] == '=' ? arg + 10 : (i + 1 < argc ? argv[++i] : nullptr);
            if (value == nullptr) {
                return usage("missing the number of players after", arg);
            }
            if (std::strcmp(value, "1") != 0 && std::strcmp(value, "2") != 0) {
                return usage("the number of players is 1 or 2, not", value);
            }
            players = value[0] - '0';
        } else {
            return usage("unknown option", arg);
        }
    }
    if (window) {
        std::string why;
        if (!tavoline::window::open(why)) {
            std::fprintf(stderr, "tavoline: %s\n", why.c_str());
            return 1;
        }
        tavoline::pc::start(tavoline::window::backend(), options.volume);
    } else if (!tavoline::terminal::start(options)) {
        return 1;
    }
    tavoline::pc::atleaving(tavoline::record::printleavingline);
    tavoline::runmain(static_cast<std::uint8_t>(players));
    tavoline::pc::finish(0);
}
