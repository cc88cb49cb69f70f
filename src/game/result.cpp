#include "game/result.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cstring>

#include "game/game.h"

namespace tavoline {

namespace {

// The first line of the record's file: what it is, and the form of what follows.
constexpr std::string_view BEST_HEADER = "tavoline best 1";

// "DIROZ ->" and "<- RUVA" are Diroz and Ruva.
std::string plainname(const char *label) {
    std::string name;
    for (const char *p = label; *p != '\0'; ++p) {
        const auto byte = static_cast<unsigned char>(*p);
        if (std::isalpha(byte) != 0) {
            name += static_cast<char>(name.empty() ? std::toupper(byte) : std::tolower(byte));
        }
    }
    return name;
}

std::string figures(int level, std::int32_t score) {
    return "level " + std::to_string(level) + ", " + std::to_string(score) + " points";
}

// Reads "<key> <integer>" with nothing else on the line.
template <typename Int> bool readfield(std::string_view line, std::string_view key, Int &value) {
    if (line.size() <= key.size() + 1 || line.substr(0, key.size()) != key ||
        line[key.size()] != ' ') {
        return false;
    }
    const std::string_view number = line.substr(key.size() + 1);
    const auto [end, error] = std::from_chars(number.data(), number.data() + number.size(), value);
    return error == std::errc{} && end == number.data() + number.size();
}

} // namespace

RESULT gameresult() {
    RESULT r;
    // A game starts with its first level's set-up; quitting happens only in play.
    r.played = game.state != STATE_START && game.state != STATE_INTRO;
    r.worms = game.maxworms == 2 ? 2 : 1;
    r.level = game.currentlevel;
    for (int n = 0; n < 2; ++n) {
        r.score[n] = game.worm[n].score;
        r.name[n] = plainname(game.worm[n].name);
    }
    return r;
}

BEST bestwith(const std::optional<BEST> &best, const RESULT &result) {
    BEST b = best.value_or(BEST{result.level, result.score[0]});
    b.level = std::max(b.level, result.level);
    for (int n = 0; n < result.worms; ++n) {
        b.score = std::max(b.score, result.score[n]);
    }
    return b;
}

std::string leavingline(const RESULT &result, const std::optional<BEST> &best, bool counted) {
    std::string line;
    for (int n = 0; n < result.worms; ++n) {
        line +=
            (n == 0 ? "" : "; ") + result.name[n] + ": " + figures(result.level, result.score[n]);
    }
    line += counted ? "." : " (watched, not counted).";
    if (best) {
        line += " Best so far: " + figures(best->level, best->score) + ".";
    }
    return line;
}

std::string besttext(const BEST &best) {
    return std::string(BEST_HEADER) + "\nlevel " + std::to_string(best.level) + "\nscore " +
           std::to_string(best.score) + "\n";
}

std::optional<BEST> parsebest(std::string_view text) {
    std::string_view lines[3];
    for (std::string_view &line : lines) {
        const std::size_t end = text.find('\n');
        if (end == std::string_view::npos) {
            return std::nullopt;
        }
        line = text.substr(0, end);
        text.remove_prefix(end + 1);
    }
    BEST best;
    if (!text.empty() || lines[0] != BEST_HEADER || !readfield(lines[1], "level", best.level) ||
        !readfield(lines[2], "score", best.score)) {
        return std::nullopt;
    }
    return best;
}

} // namespace tavoline
