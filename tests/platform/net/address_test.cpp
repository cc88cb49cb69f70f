// The addresses of the command line: what a host listens on, where a remote connects, and the
// ssh account, which must never be able to become an option of ssh.
#include "platform/net/address.h"

#include <gtest/gtest.h>

#include "support/casename.h"

namespace tavoline::net {
namespace {

struct Typed {
    const char *what;
    bool host; // --host, else --join or --watch
    const char *text;
    bool ok;
    const char *address = "";
    std::uint16_t port = DEFAULT_PORT;
    bool ssh = false;
    const char *user = "";
    std::uint16_t sshport = 0;
};

const Typed typed[] = {
    {"a port alone", true, "7000", true, "", 7000},
    {"an address alone", true, "127.0.0.1", true, "127.0.0.1"},
    {"an address and a port", true, "127.0.0.1:7000", true, "127.0.0.1", 7000},
    {"an IPv6 address in brackets with a port", true, "[::1]:7000", true, "::1", 7000},
    {"a bare IPv6 address", true, "::", true, "::"},
    {"port 0", true, "0", false},
    {"a port too large", true, "65536", false},
    {"a port that is not a number", true, "localhost:x", false},
    {"a bracket left open", true, "[::1:7000", false},
    {"a host and a port", false, "example.org:7001", true, "example.org", 7001},
    {"a host alone takes the default port", false, "example.org", true, "example.org"},
    {"a host that would be an option", false, "-oProxyCommand=x", false},
    {"a host with a blank", false, "exa mple", false},
    {"ssh with a user and ports", false, "ssh://ann@example.org:2222/7001", true, "example.org",
     7001, true, "ann", 2222},
    {"ssh with the host alone", false, "ssh://example.org", true, "example.org", DEFAULT_PORT,
     true},
    {"ssh to IPv6", false, "ssh://[::1]:22", true, "::1", DEFAULT_PORT, true, "", 22},
    {"ssh with a user that would be an option", false, "ssh://-oProxyCommand=x@host", false},
    {"ssh with a host that would be an option", false, "ssh://ann@-oProxyCommand=x", false},
    {"ssh with a user holding a blank", false, "ssh://a n@host", false},
    {"ssh with a host holding a semicolon", false, "ssh://host;rm", false},
    {"ssh with an empty user", false, "ssh://@host", false},
    {"ssh with a bad game port", false, "ssh://host/0", false},
    {"ssh with two ports", false, "ssh://host:22:33", false},
    {"ssh with an option in brackets", false, "ssh://[:-oProxyCommand]", false},
    {"a name with colons", false, "host:22:33", false},
    {"an IPv6 address with its zone", false, "fe80::1%eth0", true, "fe80::1%eth0"},
};

class AddressTyped : public ::testing::TestWithParam<Typed> {};

TEST_P(AddressTyped, ReadsAsMeant) {
    const Typed &t = GetParam();
    Address a;
    std::string error;
    const bool ok =
        t.host ? parsehostaddress(t.text, a, error) : parseremoteaddress(t.text, a, error);
    ASSERT_EQ(ok, t.ok) << error;
    if (!ok) {
        EXPECT_FALSE(error.empty());
        return;
    }
    EXPECT_EQ(a.host, t.address);
    EXPECT_EQ(a.port, t.port);
    EXPECT_EQ(a.ssh, t.ssh);
    EXPECT_EQ(a.user, t.user);
    EXPECT_EQ(a.sshport, t.sshport);
}

INSTANTIATE_TEST_SUITE_P(Address, AddressTyped, ::testing::ValuesIn(typed),
                         ::tavoline::testing::NameFromWhat{});

// The command that ssh is run with: every part in its own argument, the destination after "--".
TEST(Address, SshRunsWithTheDestinationAfterTheOptions) {
    Address a;
    std::string error;
    ASSERT_TRUE(parseremoteaddress("ssh://ann@example.org:2222/7001", a, error)) << error;
    EXPECT_EQ(sshcommand(a, "ssh"),
              (std::vector<std::string>{"ssh", "-W", "localhost:7001", "-p", "2222", "-l", "ann",
                                        "--", "example.org"}));
    ASSERT_TRUE(parseremoteaddress("ssh://[::1]", a, error)) << error;
    EXPECT_EQ(sshcommand(a, "/usr/bin/ssh"),
              (std::vector<std::string>{"/usr/bin/ssh", "-W", "localhost:7345", "--", "::1"}));
}

TEST(Address, ShownAsTyped) {
    EXPECT_EQ(showaddress("192.168.1.5", 7345), "192.168.1.5:7345");
    EXPECT_EQ(showaddress("fe80::1", 7345), "[fe80::1]:7345");
}

} // namespace
} // namespace tavoline::net
