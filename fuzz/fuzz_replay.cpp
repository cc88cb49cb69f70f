// Fuzzes the reader of recorded games with any bytes. Beyond the sanitizers, the oracle is the
// round trip: a file the reader takes, written out again, reads back to the same recording.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "platform/replay/recording.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    using namespace tavoline::replay;
    const std::string_view input(reinterpret_cast<const char *>(data), size);
    Recording recording;
    std::string error;
    if (!parse(input, recording, error)) {
        if (error.rfind("line ", 0) != 0 || error.find('\n') != std::string::npos) {
            std::abort(); // every fault is one line that names its line
        }
        return 0;
    }
    Recording again;
    if (!parse(text(recording), again, error) || !(again.options == recording.options) ||
        unpack(again.events) != unpack(recording.events) || again.endread != recording.endread) {
        std::abort();
    }
    return 0;
}
