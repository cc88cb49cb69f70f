// Makes the regression corpus again: each game of the corpus is played by the autopilot and
// recorded, and its playback summarized. `make corpus` runs it on tests/replay/corpus; the diff
// then shows what a change to the game altered.
#include <cstdio>
#include <fstream>
#include <string>

#include "support/corpus.h"

int main(int argc, char **argv) {
    if (argc != 2) {
        std::fputs("usage: tavoline_corpus DIRECTORY\n", stderr);
        return 2;
    }
    for (const auto &corpusgame : tavoline::testing::CORPUS) {
        const std::string base = std::string(argv[1]) + "/" + corpusgame.name;
        const std::string recording = tavoline::testing::recordgame(corpusgame);
        const std::string summary = tavoline::testing::summarize(recording);
        std::ofstream(base + ".rec", std::ios::binary) << recording;
        std::ofstream(base + ".summary", std::ios::binary) << summary;
        std::printf("%s: %zu bytes of recording, %zu of summary\n", base.c_str(), recording.size(),
                    summary.size());
        if (summary.find("fault: ") != std::string::npos) {
            std::fprintf(stderr, "%s does not play back\n", base.c_str());
            return 1;
        }
    }
    return 0;
}
