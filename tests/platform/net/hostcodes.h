// The host's two codes in the tests that play against it, and a code from its typed text.
#pragma once

#include <gtest/gtest.h>

#include "platform/net/code.h"

namespace tavoline::net {

inline Code code(const char *text) {
    Code c;
    EXPECT_TRUE(parsecode(text, c)) << text;
    return c;
}

inline const Code JOIN = code("7KQ2M9XH4C");
inline const Code WATCH = code("ABCDE12345");

} // namespace tavoline::net
