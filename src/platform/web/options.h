// The page's options, read from its address (`tavoline.html?players=2&mute`) as the program reads
// its command line: the same options under the same names, the same checks and messages.
#pragma once

#include <string>
#include <string_view>

#include "platform/replay/recording.h"

namespace tavoline::web {

struct PageOptions {
    replay::GameOptions game;
    int volume = 100;    // 0..100; 0 starts no sound at all
    bool record = false; // the game's recording is offered as a download when it ends
};

// The usage and the options' help, as the page shows them beside a bad value.
extern const char USAGE[];
extern const char HELP[];

// Reads the address's query (with or without its leading '?'). False with `problem`, one line
// such as "the volume is a whole number from 0 to 100, not '200'", for anything the program
// would refuse on its command line.
bool parseoptions(std::string_view query, PageOptions &options, std::string &problem);

} // namespace tavoline::web
