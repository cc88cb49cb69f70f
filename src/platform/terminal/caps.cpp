// A file of its own: term.h defines macros with everyday names (lines, columns).
#include "platform/terminal/caps.h"

#include <cstdlib>
#include <cstring>
#include <iterator>
#include <type_traits>

#include <curses.h>
#include <term.h>

namespace tavoline::terminal {

namespace {

// Padding ("$<5>", a delay for terminals of the 1980s) is left out: the bytes go to a terminal
// emulator or a console that needs none, and tputs would otherwise send them as delays.
std::string unpadded(const char *cap) {
    std::string out;
    for (const char *p = cap; *p != '\0'; ++p) {
        if (p[0] == '$' && p[1] == '<') {
            const char *const end = std::strchr(p, '>');
            if (end != nullptr) {
                p = end;
                continue;
            }
        }
        out += *p;
    }
    return out;
}

std::string string(const char *name) {
    const char *const cap = tigetstr(name);
    // terminfo says "not a string capability" with the pointer -1.
    if (cap == nullptr ||
        cap == reinterpret_cast<char *>(-1)) { // NOLINT(performance-no-int-to-ptr)
        return {};
    }
    return unpadded(cap);
}

bool flag(const char *name) {
    return tigetflag(name) > 0;
}

std::string colour(const std::string &cap, int value) {
    return cap.empty() || value < 0 ? std::string() : expand(cap, value);
}

// The motions of one parameter, in the order of Motion after cup.
constexpr const std::string Caps::*ONE_PARAMETER[] = {&Caps::hpa, &Caps::vpa, &Caps::cuf,
                                                      &Caps::cub, &Caps::cuu, &Caps::cud};
static_assert(std::size(ONE_PARAMETER) == std::extent_v<decltype(Caps::filledone)>);
static_assert(static_cast<std::size_t>(Motion::cud) == std::size(ONE_PARAMETER));

} // namespace

bool loadcaps(int fd, Caps &caps, std::string &error) {
    const char *const term = std::getenv("TERM");
    int found = 0;
    if (setupterm(nullptr, fd, &found) != OK) {
        // setupterm tells a type missing from the database (0) from no database it could read
        // (-1): the second is a fault of the machine, not of TERM, and is said so.
        error = std::string("cannot drive a terminal of type '") + (term ? term : "") + "'" +
                (found < 0 ? ": no terminfo database can be read" : "");
        return false;
    }
    caps.cup = string("cup");
    if (caps.cup.empty() || flag("hc")) {
        del_curterm(cur_term);
        cur_term = nullptr;
        error = std::string("a terminal of type '") + (term ? term : "") +
                "' cannot move its cursor, which the game needs";
        return false;
    }
    caps.hpa = string("hpa");
    caps.vpa = string("vpa");
    caps.cuf = string("cuf");
    caps.cub = string("cub");
    caps.cuu = string("cuu");
    caps.cud = string("cud");
    caps.cuf1 = string("cuf1");
    caps.cub1 = string("cub1");
    caps.cuu1 = string("cuu1");
    caps.cud1 = string("cud1");
    caps.cr = string("cr");
    caps.home = string("home");
    caps.civis = string("civis");
    caps.cnorm = string("cnorm");
    caps.smcup = string("smcup");
    caps.rmcup = string("rmcup");
    caps.clear = string("clear");
    caps.sgr0 = string("sgr0");
    caps.bold = string("bold");
    caps.rev = string("rev");
    caps.blink = string("blink");
    caps.rmam = string("rmam");
    caps.smam = string("smam");
    if (flag("hs")) {
        caps.tsl = string("tsl");
        caps.fsl = string("fsl");
        caps.dsl = string("dsl");
    }
    caps.am = flag("am");
    caps.xenl = flag("xenl");
    const std::string setaf = string("setaf");
    const std::string setab = string("setab");
    const bool rgb = flag("RGB") || tigetnum("RGB") > 0;
    const int colours = setaf.empty() || setab.empty() ? 0 : tigetnum("colors");
    caps.depth = colourdepth(colours, rgb);
    for (int pc = 0; pc < 16; ++pc) {
        // The foreground mapping of a colour is the one for it as a background too.
        const int value = terminalcolours(static_cast<unsigned char>(pc), caps.depth).fg;
        caps.fg[pc] = colour(setaf, value);
        caps.bg[pc] = colour(setab, value);
    }
    // The strings are kept; the entry itself is no longer needed (tiparm does without it).
    del_curterm(cur_term);
    cur_term = nullptr;
    return true;
}

const std::string &filled(const Caps &caps, Motion motion, int a, int b) {
    const bool two = motion == Motion::cup;
    const std::size_t one = two ? 0 : static_cast<std::size_t>(motion) - 1;
    const std::string &format = two ? caps.cup : caps.*ONE_PARAMETER[one];
    if (a < 0 || (two && b < 0)) {
        caps.unkept = two ? expand(format, a, b) : expand(format, a); // no table for these
        return caps.unkept;
    }
    const auto at = [](auto &table, int index) -> auto & {
        const auto i = static_cast<std::size_t>(index);
        if (i >= table.size()) {
            table.resize(i + 1);
        }
        return table[i];
    };
    Caps::Filled &entry = two ? at(at(caps.filledcup, a), b) : at(caps.filledone[one], a);
    if (!entry.known) {
        entry.known = true;
        entry.text = two ? expand(format, a, b) : expand(format, a);
    }
    return entry.text;
}

std::string expand(const std::string &cap, int a) {
    const char *const s = tiparm(cap.c_str(), a);
    return s != nullptr ? unpadded(s) : "";
}

std::string expand(const std::string &cap, int a, int b) {
    const char *const s = tiparm(cap.c_str(), a, b);
    return s != nullptr ? unpadded(s) : "";
}

} // namespace tavoline::terminal
