#include "platform/options.h"

#include <algorithm>
#include <charconv>
#include <cstring>

namespace tavoline::options {

namespace {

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
    publicname,
    join,
    watch,
    code,
    relay,
    relayws,
};

// What an option takes in a program: nothing (a flag); a value; a value that may be left out
// (on the command line taken from the next word only when that is no option); or it is no option
// of that program.
enum class Takes : std::uint8_t { absent, nothing, value, maybe };

// The two programs, each with its own spelling: `--players 1` and `players=1`.
enum class Program : std::uint8_t { native, page };

struct Option {
    const char *name; // the page's; the command line's after "--" ("-" for a short one)
    Opt opt;
    Takes native;
    Takes page;
    const char *missing = nullptr; // the command line's message for a value left out
    bool emptymissing = false;     // an empty value is one left out
    bool short_ = false;           // "-h"
};

// The table of both programs' options. Read by hand, not with getopt_long: that would take
// abbreviations ("--hel") and a value of --host only after '=', where the command line has always
// taken neither and both; and the page's address is no command line.
constexpr Option OPTIONS[] = {
    {"help", Opt::help, Takes::nothing, Takes::absent},
    {"h", Opt::help, Takes::nothing, Takes::absent, nullptr, false, true},
    {"version", Opt::version, Takes::nothing, Takes::absent},
    {"mute", Opt::mute, Takes::nothing, Takes::nothing},
    {"window", Opt::window, Takes::nothing, Takes::absent},
    {"volume", Opt::volume, Takes::value, Takes::value, "missing the volume after"},
    {"computer", Opt::computer, Takes::nothing, Takes::nothing},
    {"demo", Opt::demo, Takes::nothing, Takes::nothing},
    {"players", Opt::players, Takes::value, Takes::value, "missing the number of players after"},
    {"record", Opt::record, Takes::value, Takes::nothing, "missing the file after", true},
    {"replay", Opt::replay, Takes::value, Takes::absent, "missing the file after", true},
    // The page hosts only through a relay: `host&relay=wss://...`.
    {"host", Opt::host, Takes::maybe, Takes::nothing},
    {"public-name", Opt::publicname, Takes::value, Takes::absent, "missing the name after", true},
    // A remote's host may be left out for --relay's: checked with the others.
    {"join", Opt::join, Takes::maybe, Takes::absent},
    {"watch", Opt::watch, Takes::maybe, Takes::absent},
    {"code", Opt::code, Takes::value, Takes::absent, "missing the code after"},
    // The program's relay is nats:// or tls://, the page's the relay's WebSocket address.
    {"relay", Opt::relay, Takes::value, Takes::value, "missing the relay after", true},
    {"relay-ws", Opt::relayws, Takes::value, Takes::absent, "missing the address after", true},
};

const Option &option(Opt opt) {
    return *std::find_if(std::begin(OPTIONS), std::end(OPTIONS),
                         [opt](const Option &o) { return o.opt == opt; });
}

// The reading of one program's options: the options so far, and what the checks need to know.
struct Reader {
    Program program;
    Options &options;
    std::string &problem;
    bool mutegiven = false;
    bool volumegiven = false;
    std::string remoteword; // --join or --watch as written, for a host left out

    // An option's name as this program's input writes it.
    std::string spelled(Opt opt) const {
        const Option &o = option(opt);
        return program == Program::page ? o.name : (o.short_ ? "-" : "--") + std::string(o.name);
    }

    // An option with its value, as this program's input writes it.
    std::string spelled(Opt opt, const char *value) const {
        return spelled(opt) + (program == Program::page ? "=" : " ") + value;
    }

    // What a message quotes of the page's address: its printable ASCII, anything else as '?', at
    // most 40 bytes. The command line's own words are quoted as they are.
    std::string quoted(std::string_view text) const {
        if (program == Program::native) {
            return std::string(text);
        }
        std::string out;
        for (const char c : text.substr(0, 40)) {
            out += c >= ' ' && c <= '~' ? c : '?';
        }
        return out + (text.size() > 40 ? "..." : "");
    }

    bool fail(std::string_view what, std::string_view value) const {
        problem = std::string(what) + " '" + quoted(value) + "'";
        return false;
    }
};

// A relay's WebSocket address: only what an address needs, since a host's page links carry it
// as typed.
bool webaddress(const std::string &value) {
    return (value.rfind("ws://", 0) == 0 || value.rfind("wss://", 0) == 0) && value.size() <= 200 &&
           std::all_of(value.begin(), value.end(), [](char c) {
               return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                      std::strchr(".-_:/[]", c) != nullptr;
           });
}

// The volume: decimal digits only, 0 to 100. strtol's leading blanks and sign are refused.
bool readvolume(std::string_view text, int &volume) {
    unsigned level = 0;
    const char *const end = text.data() + text.size();
    const auto [at, error] = std::from_chars(text.data(), end, level);
    if (text.empty() || error != std::errc{} || at != end || level > 100) {
        return false;
    }
    volume = static_cast<int>(level);
    return true;
}

// One option with its value ("" for none), in the order given; `word` is how it was written.
bool take(Reader &r, const Option &o, const std::string &value, std::string_view word) {
    Options &options = r.options;
    switch (o.opt) {
    case Opt::help:
        options.ask = Ask::help;
        break;
    case Opt::version:
        options.ask = Ask::version;
        break;
    case Opt::mute:
        // The usage gives the two as either-or: a pair would leave the sound to their order.
        if (r.volumegiven) {
            return r.fail(r.spelled(Opt::volume) + " does not go with", r.spelled(Opt::mute));
        }
        r.mutegiven = true;
        options.volume = 0;
        break;
    case Opt::window:
        options.window = true;
        break;
    case Opt::volume:
        if (!readvolume(value, options.volume)) {
            return r.fail("the volume is a whole number from 0 to 100, not", value);
        }
        if (r.mutegiven) {
            return r.fail(r.spelled(Opt::mute) + " does not go with", r.spelled(Opt::volume));
        }
        r.volumegiven = true;
        break;
    case Opt::computer:
        options.game.computer = true;
        break;
    case Opt::demo:
        options.game.demo = true;
        break;
    case Opt::players:
        if (value != "1" && value != "2") {
            return r.fail("the number of players is 1 or 2, not", value);
        }
        options.game.players = value[0] - '0';
        options.playersgiven = true;
        break;
    case Opt::record:
        options.record = value;
        break;
    case Opt::replay:
        options.replay = value;
        break;
    case Opt::host:
        options.host = value;
        break;
    case Opt::publicname:
        // A name as DNS has it: the browser's Host header carries it, compared as it is.
        if (value.size() > 253 || value.front() == '-' || value.front() == '.' ||
            !std::all_of(value.begin(), value.end(), [](char c) {
                return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                       c == '.' || c == '-';
            })) {
            return r.fail("the public name is a host's name (letters, digits, '.' and '-'), not",
                          value);
        }
        options.publicname = value;
        break;
    case Opt::join:
    case Opt::watch:
        if (options.remote) {
            return r.fail("one game at a time: --join or --watch once, not again", word);
        }
        options.remote = value;
        options.watch = o.opt == Opt::watch;
        r.remoteword = word;
        break;
    case Opt::code:
        options.code = value;
        break;
    case Opt::relay:
        if (r.program == Program::page && !webaddress(value)) {
            return r.fail("the relay is its WebSocket address, ws://HOST[:PORT][/PATH] or "
                          "wss://..., not",
                          value);
        }
        options.relay = value;
        break;
    case Opt::relayws:
        if (!webaddress(value)) {
            return r.fail("the relay's WebSocket address is ws://HOST[:PORT][/PATH] or wss://..., "
                          "not",
                          value);
        }
        options.relayws = value;
        break;
    }
    return true;
}

// The checks of the options together, once all are read.
bool check(Reader &r) {
    Options &o = r.options;
    replay::GameOptions &game = o.game;
    if (o.remote &&
        (o.host || o.record || o.replay || o.playersgiven || game.computer || game.demo)) {
        return r.fail("a remote screen shows the host's game; it takes only --code, --mute, "
                      "--volume and --window, not",
                      r.spelled(o.host           ? Opt::host
                                : o.record       ? Opt::record
                                : o.replay       ? Opt::replay
                                : o.playersgiven ? Opt::players
                                : game.computer  ? Opt::computer
                                                 : Opt::demo));
    }
    if (o.publicname && !o.host) {
        return r.fail("the public name is for --host:",
                      r.spelled(Opt::publicname, o.publicname->c_str()));
    }
    if (o.code && !o.remote) {
        return r.fail("the code is for --join or --watch:", r.spelled(Opt::code));
    }
    if (o.remote && o.remote->empty() && !o.relay) {
        return r.fail("missing the host after", r.remoteword);
    }
    if (o.remote && !o.remote->empty() && o.relay) {
        return r.fail("a remote reaches its host directly or through a relay, not both:",
                      r.spelled(Opt::relay));
    }
    if (r.program == Program::page && o.relay && !o.host) {
        return r.fail("the relay is for host:", r.spelled(Opt::relay));
    }
    if (o.relay && !o.remote && !o.host) {
        return r.fail("the relay is for --host, --join or --watch:", r.spelled(Opt::relay));
    }
    if (o.relay && o.host && !o.host->empty()) {
        return r.fail("a host through a relay listens nowhere: --host takes no address with",
                      r.spelled(Opt::relay));
    }
    if (o.publicname && o.relay) {
        return r.fail("a host through a relay serves no page: --public-name does not go with",
                      r.spelled(Opt::relay));
    }
    if (r.program == Program::page && o.host && !o.relay) {
        return r.fail("a page hosts through a relay: relay=wss://HOST is missing after", "host");
    }
    if (o.relayws && !(o.host && o.relay)) {
        return r.fail("the relay's WebSocket address is for --host --relay:",
                      r.spelled(Opt::relayws));
    }
    const bool oneworm = o.playersgiven && game.players == 1;
    if (o.host && (o.replay || oneworm || game.computer || game.demo)) {
        return r.fail("a hosted game is for two worms, Ruva the guest's or the computer's; it "
                      "does not take",
                      o.replay        ? r.spelled(Opt::replay)
                      : oneworm       ? r.spelled(Opt::players, "1")
                      : game.computer ? r.spelled(Opt::computer)
                                      : r.spelled(Opt::demo));
    }
    if (o.host) {
        game.players = 2;
    }
    if (game.computer) {
        // The computer's worm is the second one.
        if (oneworm) {
            return r.fail("the computer steers the second worm; it needs two, not",
                          r.spelled(Opt::players, "1"));
        }
        game.players = 2;
    }
    if (o.replay && (o.record || o.playersgiven || game.computer || game.demo)) {
        return r.fail("a replay plays as it was recorded; it takes only --mute, --volume and "
                      "--window, not",
                      r.spelled(o.record         ? Opt::record
                                : o.playersgiven ? Opt::players
                                : game.computer  ? Opt::computer
                                                 : Opt::demo));
    }
    return true;
}

// The command line's option that the word names ("--name", or "--name=value" for one that takes
// a value); nullptr for none.
const Option *findoption(const char *word) {
    for (const Option &o : OPTIONS) {
        if (o.native == Takes::absent) {
            continue;
        }
        const std::string name = (o.short_ ? "-" : "--") + std::string(o.name);
        if (std::strncmp(word, name.c_str(), name.size()) == 0 &&
            (word[name.size()] == '\0' ||
             (word[name.size()] == '=' && o.native != Takes::nothing))) {
            return &o;
        }
    }
    return nullptr;
}

// The option's value at argv[i], moving i past a value in the next word; nullptr when there is
// none, "" for a --host without one.
const char *optionvalue(const Option &o, int argc, const char *const *argv, int &i) {
    const char *eq = std::strchr(argv[i], '=');
    if (eq != nullptr) {
        return eq + 1;
    }
    if (o.native == Takes::maybe) {
        return i + 1 < argc && argv[i + 1][0] != '-' ? argv[++i] : "";
    }
    return i + 1 < argc ? argv[++i] : nullptr;
}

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

} // namespace

bool readcommandline(int argc, const char *const *argv, Options &options, std::string &problem) {
    options = {};
    Reader r{Program::native, options, problem, false, false, {}};
    for (int i = 1; i < argc; ++i) {
        const char *word = argv[i];
        const Option *o = findoption(word);
        if (o == nullptr) {
            return r.fail("unknown option", word);
        }
        const char *value = "";
        if (o->native != Takes::nothing) {
            value = optionvalue(*o, argc, argv, i);
            if (value == nullptr || (o->emptymissing && *value == '\0')) {
                return r.fail(o->missing, word);
            }
        }
        if (!take(r, *o, value, word)) {
            return false;
        }
        if (options.ask != Ask::play) {
            return true; // the text asked for, whatever follows
        }
    }
    return check(r);
}

bool readquery(std::string_view query, Options &options, std::string &problem) {
    if (!query.empty() && query.front() == '?') {
        query.remove_prefix(1);
    }
    options = {};
    Reader r{Program::page, options, problem, false, false, {}};
    while (!query.empty()) {
        const std::size_t amp = std::min(query.find('&'), query.size());
        const std::string_view part = query.substr(0, amp);
        query.remove_prefix(std::min(amp + 1, query.size()));
        if (part.empty()) {
            continue;
        }
        const std::size_t eq = part.find('=');
        const std::string name = decoded(part.substr(0, eq));
        const std::string value = eq != std::string_view::npos ? decoded(part.substr(eq + 1)) : "";
        const auto *o = std::find_if(std::begin(OPTIONS), std::end(OPTIONS), [&](const Option &x) {
            return x.page != Takes::absent && name == x.name;
        });
        if (o == std::end(OPTIONS)) {
            return r.fail("unknown option", name);
        }
        if (o->page == Takes::nothing && !value.empty()) {
            return r.fail("'" + name + "' takes no value, not", value);
        }
        if (!take(r, *o, value, name)) {
            return false;
        }
    }
    return check(r);
}

} // namespace tavoline::options
