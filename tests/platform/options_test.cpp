// The options of both programs: each case as the command line writes it and as the page's address
// does, read by the one table with the one set of checks.
#include <gtest/gtest.h>

#include <array>

#include "platform/options.h"

namespace tavoline::options {
namespace {

constexpr std::size_t MOST_WORDS = 6;

// A command line's words after the program's name (nullptr for a case the program has not).
using Words = std::array<const char *, MOST_WORDS>;

bool read(const Words &words, Options &options, std::string &problem) {
    std::array<const char *, MOST_WORDS + 1> argv{"tavoline"};
    int argc = 1;
    for (const char *word : words) {
        if (word != nullptr) {
            argv[static_cast<std::size_t>(argc++)] = word;
        }
    }
    return readcommandline(argc, argv.data(), options, problem);
}

struct Taken {
    Words words;       // {} for none
    const char *query; // nullptr: no such options on the page
    int players;
    bool computer;
    bool demo;
    int volume;
};

TEST(Options, BothProgramsTakeTheSameOptions) {
    const Taken cases[] = {
        {{}, "", 1, false, false, 100},
        {{}, "?", 1, false, false, 100},
        {{"--players", "2"}, "?players=2", 2, false, false, 100},
        {{"--players=1", "--mute"}, "players=1&mute", 1, false, false, 0},
        {{"--computer"}, "?computer", 2, true, false, 100},
        {{"--players", "2", "--computer"}, "?players=2&computer=", 2, true, false, 100},
        {{"--demo", "--volume", "40"}, "?demo&volume=40", 1, false, true, 40},
        {{"--volume=0"}, "?volume=%30", 1, false, false, 0},
        {{"--volume", "007"}, "?volume=007", 1, false, false, 7},
        {{"--volume", "100"}, "?volume=100", 1, false, false, 100},
        {{"--players", "2"}, "?&&players=2&", 2, false, false, 100},
        {{"--host"}, nullptr, 2, false, false, 100},
        {{"--host", "--relay", "nats://relay.example.org"},
         "?host&relay=wss://relay.example.org",
         2,
         false,
         false,
         100},
        {{"--replay", "f", "--volume", "5"}, nullptr, 1, false, false, 5},
    };
    for (const Taken &c : cases) {
        Options native;
        std::string problem;
        ASSERT_TRUE(read(c.words, native, problem)) << c.words[0] << ": " << problem;
        Options page;
        if (c.query != nullptr) {
            ASSERT_TRUE(readquery(c.query, page, problem)) << c.query << ": " << problem;
        }
        for (const Options *o : {&native, c.query != nullptr ? &page : &native}) {
            EXPECT_EQ(o->game.players, c.players) << c.words[0];
            EXPECT_EQ(o->game.computer, c.computer) << c.words[0];
            EXPECT_EQ(o->game.demo, c.demo) << c.words[0];
            EXPECT_EQ(o->volume, c.volume) << c.words[0];
            EXPECT_EQ(o->ask, Ask::play);
        }
    }
}

// The values of the program's own options: the files, the addresses and the code as given.
TEST(Options, CommandLineKeepsItsValues) {
    Options o;
    std::string problem;
    ASSERT_TRUE(read({"--record=a b", "--window", "--host", "127.0.0.1:0"}, o, problem)) << problem;
    EXPECT_EQ(o.record, "a b");
    EXPECT_EQ(o.host, "127.0.0.1:0");
    EXPECT_TRUE(o.window);
    ASSERT_TRUE(read({"--host", "--mute"}, o, problem)) << problem;
    EXPECT_EQ(o.host, "");
    ASSERT_TRUE(read({"--watch", "h:1", "--code", "-x"}, o, problem)) << problem;
    EXPECT_EQ(o.remote, "h:1");
    EXPECT_TRUE(o.watch);
    EXPECT_EQ(o.code, "-x");
    ASSERT_TRUE(read({"--join=h"}, o, problem)) << problem;
    EXPECT_FALSE(o.watch);
    ASSERT_TRUE(readquery("?record", o, problem)) << problem;
    EXPECT_EQ(o.record, "");
    // The texts asked for, whatever follows; what comes before is still read.
    ASSERT_TRUE(read({"--help", "--bogus"}, o, problem));
    EXPECT_EQ(o.ask, Ask::help);
    ASSERT_TRUE(read({"-h"}, o, problem));
    EXPECT_EQ(o.ask, Ask::help);
    ASSERT_TRUE(read({"--version", "--players", "3"}, o, problem));
    EXPECT_EQ(o.ask, Ask::version);
    EXPECT_FALSE(read({"--players", "3", "--version"}, o, problem));
}

struct Refused {
    Words words;       // {} for a case the command line has not
    const char *said;  // the command line's message
    const char *query; // nullptr for a case the page has not
    const char *shown; // the page's message
};

TEST(Options, BothProgramsRefuseTheSameWithTheirMessages) {
    const Refused cases[] = {
        {{"--players", "3"},
         "the number of players is 1 or 2, not '3'",
         "?players=3",
         "the number of players is 1 or 2, not '3'"},
        {{"--players="},
         "the number of players is 1 or 2, not ''",
         "?players=",
         "the number of players is 1 or 2, not ''"},
        {{"--volume", "101"},
         "the volume is a whole number from 0 to 100, not '101'",
         "?volume=101",
         "the volume is a whole number from 0 to 100, not '101'"},
        {{"--volume", "-1"},
         "the volume is a whole number from 0 to 100, not '-1'",
         "?volume=-1",
         "the volume is a whole number from 0 to 100, not '-1'"},
        {{"--volume", "-0"},
         "the volume is a whole number from 0 to 100, not '-0'",
         "?volume=-0",
         "the volume is a whole number from 0 to 100, not '-0'"},
        {{"--volume", "5x"},
         "the volume is a whole number from 0 to 100, not '5x'",
         "?volume=5x",
         "the volume is a whole number from 0 to 100, not '5x'"},
        // A sign or a blank is no part of a whole number here, on either side.
        {{"--volume", "+50"},
         "the volume is a whole number from 0 to 100, not '+50'",
         "?volume=%2B50",
         "the volume is a whole number from 0 to 100, not '+50'"},
        {{"--volume", " 50"},
         "the volume is a whole number from 0 to 100, not ' 50'",
         "?volume=+50",
         "the volume is a whole number from 0 to 100, not ' 50'"},
        {{"--volume", "50 "},
         "the volume is a whole number from 0 to 100, not '50 '",
         "?volume=50%20",
         "the volume is a whole number from 0 to 100, not '50 '"},
        {{"--volume", "99999999999999999999"},
         "the volume is a whole number from 0 to 100, not '99999999999999999999'",
         "?volume=99999999999999999999",
         "the volume is a whole number from 0 to 100, not '99999999999999999999'"},
        {{"--volume="},
         "the volume is a whole number from 0 to 100, not ''",
         "?volume",
         "the volume is a whole number from 0 to 100, not ''"},
        {{"--mute", "--volume", "5"},
         "--mute does not go with '--volume'",
         "?mute&volume=5",
         "mute does not go with 'volume'"},
        {{"--volume", "5", "--mute"},
         "--volume does not go with '--mute'",
         "?volume=5&mute",
         "volume does not go with 'mute'"},
        {{"--players", "1", "--computer"},
         "the computer steers the second worm; it needs two, not '--players 1'",
         "?players=1&computer",
         "the computer steers the second worm; it needs two, not 'players=1'"},
        {{"--window=1"}, "unknown option '--window=1'", "?window", "unknown option 'window'"},
        {{"--hel"}, "unknown option '--hel'", "?hel", "unknown option 'hel'"},
        {{"--mute=yes"},
         "unknown option '--mute=yes'",
         "?mute=yes",
         "'mute' takes no value, not 'yes'"},
        // What an address carries comes back printable, cut short: no markup, no control bytes.
        {{}, nullptr, "?%3Cb%3E%0A", "unknown option '<b>?'"},
        {{},
         nullptr,
         "?xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx",
         "unknown option 'xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx...'"},
        {{"game"}, "unknown option 'game'", nullptr, nullptr},
        {{"--volume"}, "missing the volume after '--volume'", nullptr, nullptr},
        {{"--record="}, "missing the file after '--record='", nullptr, nullptr},
        {{"--replay"}, "missing the file after '--replay'", nullptr, nullptr},
        {{"--code"}, "missing the code after '--code'", nullptr, nullptr},
        {{"--host", "--public-name"}, "missing the name after '--public-name'", nullptr, nullptr},
        {{"--public-name", "game.example.org"},
         "the public name is for --host: '--public-name game.example.org'",
         nullptr,
         nullptr},
        {{"--host", "--public-name", "game.example.org/x"},
         "the public name is a host's name (letters, digits, '.' and '-'), not "
         "'game.example.org/x'",
         nullptr,
         nullptr},
        {{"--host", "--public-name", "-o"},
         "the public name is a host's name (letters, digits, '.' and '-'), not '-o'",
         nullptr,
         nullptr},
        {{"--watch="}, "missing the host after '--watch='", nullptr, nullptr},
        {{"--join", "a", "--watch", "b"},
         "one game at a time: --join or --watch once, not again '--watch'",
         nullptr,
         nullptr},
        {{"--code", "1", "--players", "2"},
         "the code is for --join or --watch: '--code'",
         nullptr,
         nullptr},
        {{"--join", "a", "--demo"},
         "a remote screen shows the host's game; it takes only --code, --mute, --volume and "
         "--window, not '--demo'",
         nullptr,
         nullptr},
        {{"--host", "--players", "1"},
         "a hosted game is for two worms, Ruva the guest's or the computer's; it does not take "
         "'--players 1'",
         "?host&relay=ws://127.0.0.1:8080&players=1",
         "a hosted game is for two worms, Ruva the guest's or the computer's; it does not take "
         "'players=1'"},
        // The page hosts through a relay alone, named by its WebSocket address.
        {{},
         nullptr,
         "?host",
         "a page hosts through a relay: relay=wss://HOST is missing after 'host'"},
        {{},
         nullptr,
         "?host&relay=nats://relay.example.org",
         "the relay is its WebSocket address, ws://HOST[:PORT][/PATH] or wss://..., not "
         "'nats://relay.example.org'"},
        {{}, nullptr, "?relay=wss://relay.example.org", "the relay is for host: 'relay'"},
        {{}, nullptr, "?host=1&relay=wss://x", "'host' takes no value, not '1'"},
        {{"--replay", "f", "--computer"},
         "a replay plays as it was recorded; it takes only --mute, --volume and --window, not "
         "'--computer'",
         nullptr,
         nullptr},
    };
    for (const Refused &c : cases) {
        Options options;
        std::string problem;
        if (c.said != nullptr) {
            EXPECT_FALSE(read(c.words, options, problem)) << c.said;
            EXPECT_EQ(problem, c.said);
        }
        if (c.query != nullptr) {
            EXPECT_FALSE(readquery(c.query, options, problem)) << c.query;
            EXPECT_EQ(problem, c.shown) << c.query;
        }
    }
}

} // namespace
} // namespace tavoline::options
