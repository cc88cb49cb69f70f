// The page's usage and the options' help, as the page shows them beside a bad value. The options
// themselves are the program's (platform/options.h), read from the page's address.
#pragma once

namespace tavoline::web {

extern const char USAGE[];
extern const char HELP[];

} // namespace tavoline::web
