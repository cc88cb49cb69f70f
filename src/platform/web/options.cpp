#include "platform/web/options.h"

#include <cstdlib>
#include <vector>

namespace tavoline::web {

const char USAGE[] = "usage: tavoline.html?[players=1|2][&computer][&demo][&mute | &volume=0..100]"
                     "[&record]\n";

const char HELP[] = "Steer a worm around a walled board to eat the digits 1 to 9.\n"
                    "\n"
                    "  players=2    two players at one keyboard\n"
                    "  computer     the computer steers Ruva, the second worm\n"
                    "  demo         the computer plays when no key comes at the title\n"
                    "  mute         no sound\n"
                    "  volume=N     sound at N of 100 (0 is mute); 100 unless told\n"
                    "  record       offer the game's recording as a download when it ends\n"
                    "\n"
                    "A recording dropped on the page (or opened with its button) is played back.\n"
                    "Keys: the arrows steer Diroz (player 1), W A S D steer Ruva (player 2),\n"
                    "P pauses, Esc asks whether to quit. On a touch screen a swipe steers Diroz,\n"
                    "a tap is Space.\n";

namespace {

int hexdigit(char c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    return -1;
}

// A part of the query as the browser's own reading of a form gives it: '+' a blank, %XX a byte.
std::string decoded(std::string_view text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '+') {
            out += ' ';
        } else if (c == '%' && i + 2 < text.size() && hexdigit(text[i + 1]) >= 0 &&
                   hexdigit(text[i + 2]) >= 0) {
            out += static_cast<char>(hexdigit(text[i + 1]) * 16 + hexdigit(text[i + 2]));
            i += 2;
        } else {
            out += c;
        }
    }
    return out;
}

// What a message quotes of the address: its printable ASCII, anything else as '?', so that a
// crafted address cannot put markup or control characters into the page's text.
std::string quoted(std::string_view text) {
    std::string out;
    for (const char c : text.substr(0, 40)) {
        out += c >= ' ' && c <= '~' ? c : '?';
    }
    return out + (text.size() > 40 ? "..." : "");
}

bool fail(std::string &problem, const char *what, std::string_view value) {
    problem = std::string(what) + " '" + quoted(value) + "'";
    return false;
}

} // namespace

bool parseoptions(std::string_view query, PageOptions &options, std::string &problem) {
    if (!query.empty() && query.front() == '?') {
        query.remove_prefix(1);
    }
    options = {};
    bool playersgiven = false;
    bool mutegiven = false;
    bool volumegiven = false;
    while (!query.empty()) {
        const std::size_t amp = std::min(query.find('&'), query.size());
        const std::string_view part = query.substr(0, amp);
        query.remove_prefix(std::min(amp + 1, query.size()));
        if (part.empty()) {
            continue;
        }
        const std::size_t eq = part.find('=');
        const std::string name = decoded(part.substr(0, eq));
        const bool hasvalue = eq != std::string_view::npos;
        const std::string value = hasvalue ? decoded(part.substr(eq + 1)) : "";
        const bool flag =
            name == "mute" || name == "computer" || name == "demo" || name == "record";
        if (flag && hasvalue && !value.empty()) {
            return fail(problem, ("'" + name + "' takes no value, not").c_str(), value);
        }
        if (name == "mute") {
            if (volumegiven) {
                return fail(problem, "volume does not go with", "mute");
            }
            mutegiven = true;
            options.volume = 0;
        } else if (name == "computer") {
            options.game.computer = true;
        } else if (name == "demo") {
            options.game.demo = true;
        } else if (name == "record") {
            options.record = true;
        } else if (name == "volume") {
            char *end = nullptr;
            const long level = std::strtol(value.c_str(), &end, 10);
            if (value.empty() || *end != '\0' || value.front() == ' ' || value.front() == '+' ||
                level < 0 || level > 100) {
                return fail(problem, "the volume is a whole number from 0 to 100, not", value);
            }
            if (mutegiven) {
                return fail(problem, "mute does not go with", "volume");
            }
            volumegiven = true;
            options.volume = static_cast<int>(level);
        } else if (name == "players") {
            if (value != "1" && value != "2") {
                return fail(problem, "the number of players is 1 or 2, not", value);
            }
            options.game.players = value[0] - '0';
            playersgiven = true;
        } else {
            return fail(problem, "unknown option", name);
        }
    }
    if (options.game.computer) {
        if (playersgiven && options.game.players == 1) {
            return fail(problem, "the computer steers the second worm; it needs two, not",
                        "players=1");
        }
        options.game.players = 2;
    }
    return true;
}

} // namespace tavoline::web
