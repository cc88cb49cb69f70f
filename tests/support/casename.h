// Names of parameterized test cases, made from each case's own description so that ctest lists
// the same readable name on every build: "a function key does nothing" is AFunctionKeyDoesNothing.
#pragma once

#include <gtest/gtest.h>

#include <cctype>
#include <string>
#include <string_view>

namespace tavoline::testing {

inline std::string casename(std::string_view what) {
    std::string name;
    bool wordstart = true;
    for (const char ch : what) {
        const auto byte = static_cast<unsigned char>(ch);
        if (ch == '\'') {
            continue; // "Ruva's box" is RuvasBox
        }
        if (std::isalnum(byte) == 0) {
            wordstart = true;
            continue;
        }
        name += wordstart ? static_cast<char>(std::toupper(byte)) : ch;
        wordstart = false;
    }
    return name.empty() ? "Unnamed" : name;
}

// The name generator of INSTANTIATE_TEST_SUITE_P for cases that carry their description in `what`.
struct NameFromWhat {
    template <typename Case>
    std::string operator()(const ::testing::TestParamInfo<Case> &info) const {
        return casename(info.param.what);
    }
};

} // namespace tavoline::testing
