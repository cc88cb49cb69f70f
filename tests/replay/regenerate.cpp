// Makes the regression corpus again: each game of the corpus is played by the autopilot and
// recorded, and its playback summarized. `make corpus` runs it on tests/replay/corpus and says in
// words what changed in each summary against the one it replaces (the summaries hold a hash a
// tick, thousands of lines a diff cannot tell apart).
#include <cstdio>
#include <fstream>
#include <iterator>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "support/corpus.h"

namespace {

struct WORMFIGURES {
    std::string name;
    long points = 0;
    int lives = 0;
    int digits = 0;
};

// One "level L: T ticks; NAME P points, V lives, D digits[; ...]" line of a summary.
struct LEVELLINE {
    int level = 0;
    long ticks = 0;
    std::vector<WORMFIGURES> worms;
};

struct SUMMARY {
    std::vector<std::string> ticks; // the "tick N level L HASH" lines, in order
    std::vector<LEVELLINE> levels;
    std::string fault;
};

SUMMARY parsesummary(const std::string &text) {
    static const std::regex LEVEL(R"(^level (\d+): (\d+) ticks(.*)$)");
    static const std::regex WORM(R"(; (\S+) (-?\d+) points, (-?\d+) lives, (\d+) digits)");
    SUMMARY summary;
    std::istringstream in(text);
    std::smatch match;
    for (std::string line; std::getline(in, line);) {
        if (line.rfind("tick ", 0) == 0) {
            summary.ticks.push_back(line);
        } else if (line.rfind("fault: ", 0) == 0) {
            summary.fault = line;
        } else if (std::regex_match(line, match, LEVEL)) {
            LEVELLINE level{std::stoi(match[1]), std::stol(match[2]), {}};
            const std::string rest = match[3];
            for (std::sregex_iterator worm(rest.begin(), rest.end(), WORM), end; worm != end;
                 ++worm) {
                level.worms.push_back({(*worm)[1], std::stol((*worm)[2]), std::stoi((*worm)[3]),
                                       std::stoi((*worm)[4])});
            }
            summary.levels.push_back(level);
        }
    }
    return summary;
}

// The lives a worm lost on each level: the lives it began it with (5 on the first) less those it
// ended it with.
int deaths(const SUMMARY &summary, std::size_t level, std::size_t worm) {
    const int before = level == 0 ? 5 : summary.levels[level - 1].worms[worm].lives;
    return before - summary.levels[level].worms[worm].lives;
}

std::string change(long was, long now) {
    return was == now ? std::to_string(now) : std::to_string(was) + " -> " + std::to_string(now);
}

// What changed from the old summary to the new one, in words; "" when nothing did.
std::string describe(const std::string &oldtext, const std::string &newtext) {
    if (oldtext == newtext) {
        return "";
    }
    const SUMMARY was = parsesummary(oldtext);
    const SUMMARY now = parsesummary(newtext);
    std::ostringstream out;
    std::size_t tick = 0;
    while (tick < was.ticks.size() && tick < now.ticks.size() &&
           was.ticks[tick] == now.ticks[tick]) {
        ++tick;
    }
    if (tick < now.ticks.size() && tick < was.ticks.size()) {
        // "tick N level L HASH": the screen differs from this tick on.
        const std::string &line = now.ticks[tick];
        out << "  the first tick that differs: " << line.substr(0, line.rfind(' ')) << "\n";
    } else if (tick < was.ticks.size()) {
        out << "  the game now ends after " << now.ticks.size() << " ticks, where it had "
            << was.ticks.size() << "\n";
    } else if (tick < now.ticks.size()) {
        out << "  the game now goes on for " << now.ticks.size() << " ticks, where it had "
            << was.ticks.size() << "\n";
    }
    const int reachedwas = was.levels.empty() ? 0 : was.levels.back().level;
    const int reachednow = now.levels.empty() ? 0 : now.levels.back().level;
    out << "  levels reached: " << change(reachedwas, reachednow) << "\n";
    std::string same; // the levels whose figures did not change
    for (std::size_t level = 0; level < now.levels.size() || level < was.levels.size(); ++level) {
        if (level >= now.levels.size() || level >= was.levels.size()) {
            const LEVELLINE &only =
                level < now.levels.size() ? now.levels[level] : was.levels[level];
            out << "  level " << only.level << ": "
                << (level < now.levels.size() ? "new" : "no longer played") << "\n";
            continue;
        }
        const LEVELLINE &a = was.levels[level];
        const LEVELLINE &b = now.levels[level];
        std::ostringstream words;
        if (a.ticks != b.ticks) {
            words << " ticks " << change(a.ticks, b.ticks) << ";";
        }
        for (std::size_t worm = 0; worm < b.worms.size() && worm < a.worms.size(); ++worm) {
            const WORMFIGURES &x = a.worms[worm];
            const WORMFIGURES &y = b.worms[worm];
            const int diedwas = deaths(was, level, worm);
            const int diednow = deaths(now, level, worm);
            if (x.points != y.points || diedwas != diednow || x.digits != y.digits) {
                words << " " << y.name << " points " << change(x.points, y.points) << ", deaths "
                      << change(diedwas, diednow) << ", digits " << change(x.digits, y.digits)
                      << ";";
            }
        }
        if (a.worms.size() != b.worms.size()) {
            words << " worms "
                  << change(static_cast<long>(a.worms.size()), static_cast<long>(b.worms.size()))
                  << ";";
        }
        const std::string text = words.str();
        if (text.empty()) {
            same += (same.empty() ? "" : ", ") + std::to_string(b.level);
        } else {
            out << "  level " << b.level << ":" << text.substr(0, text.size() - 1) << "\n";
        }
    }
    if (!same.empty()) {
        out << "  the same ticks, scores, deaths and digits on level " << same << "\n";
    }
    if (was.fault != now.fault) {
        out << "  " << (now.fault.empty() ? "no longer: " + was.fault : now.fault) << "\n";
    }
    return out.str();
}

std::string readfile(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

} // namespace

int main(int argc, char **argv) {
    if (argc != 2) {
        std::fputs("usage: tavoline_corpus DIRECTORY\n", stderr);
        return 2;
    }
    for (const auto &corpusgame : tavoline::testing::CORPUS) {
        const std::string base = std::string(argv[1]) + "/" + corpusgame.name;
        const std::string recording = tavoline::testing::recordgame(corpusgame);
        const std::string summary = tavoline::testing::summarize(recording);
        const std::string before = readfile(base + ".summary");
        std::ofstream(base + ".rec", std::ios::binary) << recording;
        std::ofstream(base + ".summary", std::ios::binary) << summary;
        const std::string changed = before.empty() ? "  new\n" : describe(before, summary);
        std::printf("%s: %zu bytes of recording, %zu of summary; %s\n%s", base.c_str(),
                    recording.size(), summary.size(),
                    changed.empty() ? "unchanged" : "changed:", changed.c_str());
        if (summary.find("fault: ") != std::string::npos) {
            std::fprintf(stderr, "%s does not play back\n", base.c_str());
            return 1;
        }
    }
    return 0;
}
