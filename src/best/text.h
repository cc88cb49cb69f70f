// The text of the best score's file:
//
//     tavoline best 1
//     level 5
//     score 4300
//
// The first line says what the file is and the form of what follows.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "best/result.h"

namespace tavoline::best {

// The file's text for `best`, each line ending in a newline.
std::string besttext(const BEST &best);

// The best read back from a file's text; nothing for a damaged text. Lines may end in CR LF as
// other systems' editors leave them, and the last line may lack its newline.
std::optional<BEST> parsebest(std::string_view text);

} // namespace tavoline::best
