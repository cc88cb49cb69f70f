// Starting a program for the tests and the benches with an environment of their choosing: this
// process's, less some names, with some words over it.
#pragma once

#include <string>
#include <sys/types.h>
#include <vector>

namespace tavoline::testing {

inline constexpr int SPAWN_INHERIT = -1; // the descriptor stays this process's
inline constexpr int SPAWN_NULL = -2;    // the descriptor is /dev/null

// Starts argv[0] (looked up in PATH) with standard input from /dev/null. Its environment is this
// process's without the names in `without` (a name ending in '*' leaves out every name it begins)
// and without the names that `with` sets, then the NAME=value words of `with`, a later word over
// an earlier one of the same name. -1 when it cannot be started.
pid_t spawnprogram(const std::vector<std::string> &argv, const std::vector<std::string> &with,
                   const std::vector<std::string> &without, int stdoutfd = SPAWN_INHERIT,
                   int stderrfd = SPAWN_INHERIT);

} // namespace tavoline::testing
