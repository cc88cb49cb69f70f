// The options of both programs, in one table with one set of checks: the program reads them from
// its command line (`--players 2 --mute`), the page from its address (`?players=2&mute`), under
// the same names, with the same checks and the same messages, each spelling the options as its
// own input does.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/replay/recording.h"

namespace tavoline::options {

// What was asked for: a game (or a remote screen, a replay), or one of the texts.
enum class Ask : std::uint8_t { play, help, version };

struct Options {
    Ask ask = Ask::play;
    replay::GameOptions game; // the game's options, as a recording keeps them
    bool playersgiven = false;
    int volume = 100;    // 0..100; 0 opens no audio device and loads no audio library
    bool window = false; // --window
    // --record FILE; on the page `record` (the recording offered as a download), with no file.
    std::optional<std::string> record;
    std::optional<std::string> replay; // --replay FILE
    std::optional<std::string> host;   // --host [[ADDRESS:]PORT], "" for every address
    // --public-name NAME: a reverse proxy's name that the host's page is served under too.
    std::optional<std::string> publicname;
    std::optional<std::string> remote; // --join or --watch HOST[:PORT]
    bool watch = false;                // the remote is a watcher's (--watch), not the guest's
    std::optional<std::string> code;   // --code CODE
    // --relay nats://HOST[:PORT] or tls://HOST[:PORT]: --host, --join and --watch through a relay
    // (then without a host of their own); --relay-ws the relay's WebSocket address that a hosted
    // game's page links name.
    std::optional<std::string> relay;
    std::optional<std::string> relayws;
};

// Reads the command line. False with `problem`, one line such as "the volume is a whole number
// from 0 to 100, not '200'", for anything it refuses. It stops at --help or --version, as the
// program does then.
bool readcommandline(int argc, const char *const *argv, Options &options, std::string &problem);

// Reads the page's address's query (with or without its leading '?'), as the browser's reading
// of a form gives its parts ('+' a blank, %XX a byte), with the same checks. A message quotes
// only the address's printable ASCII, cut short, so that a crafted address puts no markup or
// control characters into the page's text.
bool readquery(std::string_view query, Options &options, std::string &problem);

} // namespace tavoline::options
