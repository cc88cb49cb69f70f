#include "best/text.h"

#include <charconv>

namespace tavoline::best {

namespace {

constexpr std::string_view BEST_HEADER = "tavoline best 1";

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

// Takes the next line off `text`: up to a LF or a CR LF, or the rest of a text without one.
// False when no line is left.
bool nextline(std::string_view &text, std::string_view &line) {
    if (text.empty()) {
        return false;
    }
    const std::size_t end = text.find('\n');
    if (end == std::string_view::npos) {
        line = text;
        text = {};
        return true;
    }
    line = text.substr(0, end);
    text.remove_prefix(end + 1);
    if (!line.empty() && line.back() == '\r') {
        line.remove_suffix(1);
    }
    return true;
}

} // namespace

std::string besttext(const BEST &best) {
    return std::string(BEST_HEADER) + "\nlevel " + std::to_string(best.level) + "\nscore " +
           std::to_string(best.score) + "\n";
}

std::optional<BEST> parsebest(std::string_view text) {
    std::string_view lines[3];
    for (std::string_view &line : lines) {
        if (!nextline(text, line)) {
            return std::nullopt;
        }
    }
    BEST best;
    if (!text.empty() || lines[0] != BEST_HEADER || !readfield(lines[1], "level", best.level) ||
        !readfield(lines[2], "score", best.score)) {
        return std::nullopt;
    }
    return best;
}

} // namespace tavoline::best
