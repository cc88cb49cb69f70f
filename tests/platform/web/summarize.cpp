// The summary of a recording's playback on the native build's headless machine, as the corpus
// test makes it: for the browser test of a recording made in the page. Usage: tavoline_summarize
// FILE.
#include <cstdio>
#include <fstream>
#include <sstream>

#include "support/corpus.h"

int main(int argc, char **argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: tavoline_summarize FILE\n");
        return 2;
    }
    std::ifstream in(argv[1], std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    std::fputs(tavoline::testing::summarize(text.str()).c_str(), stdout);
    return 0;
}
