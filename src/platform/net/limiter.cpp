#include "platform/net/limiter.h"

#include <algorithm>
#include <cstring>
#include <utility>

namespace tavoline::net {

namespace {

bool sameaddress(const in6_addr &a, const in6_addr &b) {
    return std::memcmp(&a, &b, sizeof a) == 0;
}

// The address's place in the table, or nullptr (of a const table, a const place).
template <typename Table> auto *findguesser(Table &guessing, const in6_addr &from) {
    decltype(&guessing.guessers[0]) found = nullptr;
    for (auto &g : guessing.guessers) {
        if (g.used && sameaddress(g.from, from)) {
            found = &g;
            break;
        }
    }
    return found;
}

// The table is bounded: a new address takes a free place, else that of one whose window is
// over, else that of the one with the fewest wrong codes and connections that guessed or came
// least lately: an address held back is never forgotten for a crowd of addresses that guessed
// once.
Guesser &makeguesser(Guessing &guessing, const in6_addr &from, Clock::time_point now) {
    if (Guesser *g = findguesser(guessing, from); g != nullptr) {
        return *g;
    }
    const auto rank = [now](const Guesser &g) {
        return !g.used                             ? std::pair(-2, 0)
               : now - g.first > WRONG_CODE_WINDOW ? std::pair(-1, 0)
                                                   : std::pair(g.wrong, g.arrivals);
    };
    Guesser *g = &guessing.guessers[0];
    for (Guesser &other : guessing.guessers) {
        if (rank(other) < rank(*g) || (rank(other) == rank(*g) && other.lastuse < g->lastuse)) {
            g = &other;
        }
    }
    *g = Guesser{};
    g->used = true;
    g->from = from;
    g->first = now;
    g->lastuse = now;
    return *g;
}

// A new window once the last is over.
void roll(Guesser &g, Clock::time_point now) {
    if (now - g.first > WRONG_CODE_WINDOW) {
        g.first = now;
        g.wrong = 0;
        g.arrivals = 0;
    }
}

Clock::time_point turn(Guesser &g, int limit, Clock::time_point now) {
    roll(g, now);
    return g.wrong < limit ? now : std::max(now, g.next);
}

void count(Guesser &g, bool right, Clock::duration interval, Clock::time_point now) {
    roll(g, now);
    g.wrong += right ? 0 : 1;
    g.next = now + interval; // the first code over the limit waits after the last under it
    g.lastuse = now;
}

} // namespace

void startguessing(Guessing &guessing) {
    guessing = Guessing{};
    guessing.all.used = true;
}

Clock::time_point guessturn(Guessing &guessing, const in6_addr &from, Clock::time_point now) {
    const Clock::time_point all = turn(guessing.all, MAX_WRONG_CODES_ALL, now);
    Guesser *one = findguesser(guessing, from);
    return one == nullptr ? all : std::max(all, turn(*one, MAX_WRONG_CODES, now));
}

Clock::time_point guessnext(const Guessing &guessing, const in6_addr &from) {
    Clock::time_point at = guessing.all.next;
    for (const Guesser &g : guessing.guessers) {
        if (g.used && sameaddress(g.from, from)) {
            at = std::max(at, g.next);
        }
    }
    return at;
}

void guessed(Guessing &guessing, const in6_addr &from, bool right, Clock::time_point now) {
    Guesser &g = makeguesser(guessing, from, now);
    count(g, right, GUESS_INTERVAL, now);
    if (right) {
        g.arrivals = 0; // it had the code: its coming and going is no crowd's
    }
    count(guessing.all, right, GUESS_INTERVAL_ALL, now);
}

void arrived(Guessing &guessing, const in6_addr &from, Clock::time_point now) {
    Guesser &g = makeguesser(guessing, from, now);
    roll(g, now);
    ++g.arrivals;
    g.lastuse = now;
}

void departed(Guessing &guessing, const in6_addr &from) {
    if (Guesser *g = findguesser(guessing, from); g != nullptr && g->arrivals > 0) {
        --g->arrivals;
    }
}

Standing standing(const Guessing &guessing, const in6_addr &from, Clock::time_point now) {
    const Guesser *g = findguesser(guessing, from);
    if (g == nullptr || now - g->first > WRONG_CODE_WINDOW) {
        return {};
    }
    return {g->wrong, g->arrivals};
}

} // namespace tavoline::net
