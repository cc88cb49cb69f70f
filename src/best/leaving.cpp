#include "best/leaving.h"

#include <cstdio>

#include "best/file.h"

namespace tavoline::best {

namespace {

bool printed = false; // the line was printed

constexpr const char *WATCHED = " (watched, not counted)";

std::string figures(int level, std::int32_t score) {
    return "level " + std::to_string(level) + ", " + std::to_string(score) + " points";
}

} // namespace

std::string leavingline(const RESULT &result, const std::optional<BEST> &best, bool counted) {
    // A game watched all through says so once, at the end; otherwise each worm left out says so
    // after its own figures.
    const bool watched = !counted || !anycounted(result);
    std::string line;
    for (int n = 0; n < result.worms; ++n) {
        line +=
            (n == 0 ? "" : "; ") + result.name[n] + ": " + figures(result.level, result.score[n]);
        if (!watched && !result.counted[n]) {
            line += WATCHED;
        }
    }
    line += watched ? std::string(WATCHED) + "." : ".";
    if (best) {
        line += " Best so far: " + figures(best->level, best->score) + ".";
    }
    return line;
}

std::string leaving(const RESULT &result, const std::string &path, bool counts,
                    std::string &warnings) {
    const auto warn = [&warnings](const std::string &message) {
        if (!message.empty()) {
            warnings += "tavoline: " + message + "\n";
        }
    };
    counts = counts && anycounted(result);
    std::optional<BEST> best;
    if (!path.empty()) {
        std::string message;
        const int lock = lockbest(path, message);
        warn(message);
        message.clear();
        const Found found = readbest(path, best, message);
        warn(message);
        if (counts) {
            const BEST after = bestwith(best, result);
            message.clear();
            if (found != Found::refused && (!best || after != *best) &&
                !writebest(path, after, message)) {
                warn(message);
            }
            best = after;
        }
        unlockbest(lock);
    }
    return leavingline(result, best, counts);
}

void printleavingline(const RESULT &result, bool counts) {
    if (printed) {
        return;
    }
    printed = true;
    if (!result.played) {
        return;
    }
    std::string warnings;
    const std::string line = leaving(result, bestpath(), counts, warnings);
    std::fputs(warnings.c_str(), stderr);
    std::printf("%s\n", line.c_str());
    std::fflush(stdout);
}

} // namespace tavoline::best
