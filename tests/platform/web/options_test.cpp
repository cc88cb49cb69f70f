// The page's options, read from its address as the program reads its command line.
#include <gtest/gtest.h>

#include "platform/web/options.h"

namespace tavoline::web {
namespace {

// One query and the options it must give. Each row states all five values, so a changed default
// shows too. Mute has no field here: it shows as volume 0.
struct Good {
    const char *query;
    int players;
    bool computer;
    bool demo;
    int volume;
    bool record;
};

TEST(PageOptions, ReadsWhatTheProgramTakes) {
    // The leading "?" may be missing, empty parts between "&" are skipped, and "computer=" counts
    // as the bare word. The computer brings the players to 2 by itself. Values are percent-decoded
    // before they are read: "%30" is the digit 0, so the volume is 0.
    const Good cases[] = {
        {"", 1, false, false, 100, false},
        {"?", 1, false, false, 100, false},
        {"?players=2", 2, false, false, 100, false},
        {"players=1&mute", 1, false, false, 0, false},
        {"?computer", 2, true, false, 100, false},
        {"?players=2&computer=", 2, true, false, 100, false},
        {"?demo&volume=40&record", 1, false, true, 40, true},
        {"?volume=%30", 1, false, false, 0, false},
        {"?&&players=2&", 2, false, false, 100, false},
    };
    for (const Good &c : cases) {
        // Fresh for each row, so that nothing an earlier query set can pass for a default.
        PageOptions options;
        std::string problem;
        // A refused query stops the test here, as the fields below mean nothing without a
        // successful parse.
        ASSERT_TRUE(parseoptions(c.query, options, problem)) << c.query << ": " << problem;
        EXPECT_EQ(options.game.players, c.players) << c.query;
        EXPECT_EQ(options.game.computer, c.computer) << c.query;
        EXPECT_EQ(options.game.demo, c.demo) << c.query;
        EXPECT_EQ(options.volume, c.volume) << c.query;
        EXPECT_EQ(options.record, c.record) << c.query;
    }
}

TEST(PageOptions, RefusesWhatTheProgramRefusesWithItsMessage) {
    // The messages quote the decoded value: "%2B5" comes back as "+5", but a bare "+" stands for a
    // space, so "+5" comes back as " 5". When two options clash, the earlier one opens the message
    // and the later one is quoted, so both orders have a row.
    const std::pair<const char *, const char *> cases[] = {
        {"?players=3", "the number of players is 1 or 2, not '3'"},
        {"?players=", "the number of players is 1 or 2, not ''"},
        {"?volume=101", "the volume is a whole number from 0 to 100, not '101'"},
        {"?volume=-1", "the volume is a whole number from 0 to 100, not '-1'"},
        {"?volume=5x", "the volume is a whole number from 0 to 100, not '5x'"},
        {"?volume=%2B5", "the volume is a whole number from 0 to 100, not '+5'"},
        {"?volume=+5", "the volume is a whole number from 0 to 100, not ' 5'"},
        {"?volume", "the volume is a whole number from 0 to 100, not ''"},
        {"?mute&volume=5", "mute does not go with 'volume'"},
        {"?volume=5&mute", "volume does not go with 'mute'"},
        {"?players=1&computer", "the computer steers the second worm; it needs two, not "
                                "'players=1'"},
        {"?mute=yes", "'mute' takes no value, not 'yes'"},
        {"?window", "unknown option 'window'"},
        // What an address carries comes back printable, cut short: no markup, no control bytes.
        {"?%3Cb%3E%0A", "unknown option '<b>?'"},
        {"?xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx",
         "unknown option 'xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx...'"},
    };
    for (const auto &[query, message] : cases) {
        PageOptions options;
        std::string problem;
        // Not an ASSERT: the message is compared even if the query was accepted, and the remaining
        // rows still run.
        EXPECT_FALSE(parseoptions(query, options, problem)) << query;
        EXPECT_EQ(problem, message) << query;
    }
}

} // namespace
} // namespace tavoline::web
