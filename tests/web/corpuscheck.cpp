// The corpus's playback in the browser: the summary of a recording, for the page that the
// browser test loads this into (corpus.test.mjs), as the native corpus test makes it.
#include <emscripten.h>
#include <string>

#include "support/corpus.h"

extern "C" EMSCRIPTEN_KEEPALIVE const char *summarizerecording(const char *recording) {
    static std::string summary;
    summary = tavoline::testing::summarize(recording);
    return summary.c_str();
}

int main() {
    return 0;
}
