// The sealing of a relay's messages: the keys and the seal agree with an independent
// implementation (Python's hashlib and cryptography, the figures below); whatever was replayed,
// reordered, moved, forged or cut is refused and counted.
#include "platform/net/seal.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace tavoline::net {
namespace {

constexpr std::string_view CODE = "7KQ2M9XH4CAB2Z12";

std::span<const std::uint8_t> bytes(const std::string &s) {
    return {reinterpret_cast<const std::uint8_t *>(s.data()), s.size()};
}

std::string hex(std::span<const std::uint8_t> b) {
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (const std::uint8_t c : b) {
        out += digits[c >> 4];
        out += digits[c & 15];
    }
    return out;
}

Sender sender(std::uint8_t first) {
    Sender s;
    for (std::size_t i = 0; i < SENDER_BYTES; ++i) {
        s.id[i] = static_cast<std::uint8_t>(first + i);
    }
    return s;
}

struct Pair {
    Secret secret;
    Sealer sealer;
    Opener opener;
    explicit Pair(std::string_view code = CODE, std::size_t maxsenders = 4) {
        derivesecret(code, secret);
        startsealer(sealer, secret, Channel::stream, sender(1));
        startopener(opener, secret, Channel::stream, maxsenders);
    }
    std::string sealed(const std::string &plain) {
        std::string out;
        seal(sealer, bytes(plain), out);
        return out;
    }
    Opened opened(const std::string &message, std::string *plain = nullptr) {
        std::string got;
        Sender from;
        std::uint64_t sequence = 0;
        const Opened result = open(opener, bytes(message), got, from, sequence);
        if (plain != nullptr) {
            *plain = got;
        }
        return result;
    }
};

// PBKDF2-HMAC-SHA256 (100,000 rounds), HKDF-SHA256, AES-256-GCM, as Python computes them from the
// format in relay.h.
TEST(Seal, AgreesWithAnIndependentImplementation) {
    Pair p;
    EXPECT_EQ(hex(p.secret.prk),
              "6a0d12dddeff0cca733f35b41d8c0c558a8a7f8dbcd9fcc49cf5f5388b030fa1");
    EXPECT_EQ(subjectof(p.secret, Channel::stream), "tavoline.WAX4SE4D5RP2GYGTTQF4");
    EXPECT_EQ(hex(bytes(p.sealed("hello"))), "0101020304050607080000000000000001"
                                             "26c3f62af4a71caa49c9216c3cbb0596c594cf1fd5");
}

TEST(Seal, SubjectsDifferByChannelAndTellNothingOfTheCode) {
    Secret secret;
    derivesecret(CODE, secret);
    const std::string subjects[] = {
        subjectof(secret, Channel::stream), subjectof(secret, Channel::watchers),
        subjectof(secret, Channel::guest), subjectof(secret, Channel::toguest)};
    for (std::size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(subjects[i].size(), 9 + SUBJECT_TOKEN_CHARS);
        EXPECT_EQ(subjects[i].find("7KQ2"), std::string::npos);
        for (std::size_t j = i + 1; j < 4; ++j) {
            EXPECT_NE(subjects[i], subjects[j]);
        }
    }
}

TEST(Seal, OpensOnceEachInOrderWithGapsAllowed) {
    Pair p;
    const std::string first = p.sealed("one");
    const std::string second = p.sealed("two");
    const std::string third = p.sealed("three");
    std::string plain;
    EXPECT_EQ(p.opened(first, &plain), Opened::opened);
    EXPECT_EQ(plain, "one");
    EXPECT_EQ(p.opened(third, &plain), Opened::opened) << "a message lost is no fault";
    EXPECT_EQ(plain, "three");
    EXPECT_EQ(p.opened(second, &plain), Opened::replayed) << "reordered";
    EXPECT_TRUE(plain.empty());
    EXPECT_EQ(p.opened(third), Opened::replayed) << "replayed";
    EXPECT_EQ(p.opener.opened, 2U);
    EXPECT_EQ(p.opener.replayed, 2U);
}

// Each way of changing a sealed message, refused as what it is.
TEST(Seal, RefusesWhatWasChanged) {
    struct Case {
        const char *what;
        void (*change)(std::string &);
        Opened expected;
    };
    const Case cases[] = {
        {"a bit of the ciphertext",
         [](std::string &m) { m[SEAL_HEAD_BYTES] = static_cast<char>(m[SEAL_HEAD_BYTES] ^ 1); },
         Opened::forged},
        {"a bit of the tag", [](std::string &m) { m.back() = static_cast<char>(m.back() ^ 0x40); },
         Opened::forged},
        {"the sender", [](std::string &m) { m[1] = static_cast<char>(m[1] ^ 1); }, Opened::forged},
        {"the sequence, made newer",
         [](std::string &m) {
             m[SEAL_HEAD_BYTES - 1] = static_cast<char>(m[SEAL_HEAD_BYTES - 1] ^ 4);
         },
         Opened::forged},
        {"the version", [](std::string &m) { m[0] = 2; }, Opened::malformed},
        {"cut to the tag's length", [](std::string &m) { m.resize(SEAL_BYTES - 1); },
         Opened::malformed},
        {"a byte added", [](std::string &m) { m += 'x'; }, Opened::forged},
        {"nothing left", [](std::string &m) { m.clear(); }, Opened::malformed},
    };
    for (const Case &c : cases) {
        Pair p;
        std::string m = p.sealed("a move");
        c.change(m);
        EXPECT_EQ(p.opened(m), c.expected) << c.what;
        EXPECT_EQ(p.opener.opened, 0U) << c.what;
    }
}

TEST(Seal, AMessageMovedToAnotherSubjectOrCodeIsRefused) {
    Pair p;
    const std::string m = p.sealed("a key");
    Opener watchers;
    startopener(watchers, p.secret, Channel::watchers, 4);
    std::string plain;
    Sender from;
    std::uint64_t sequence = 0;
    EXPECT_EQ(open(watchers, bytes(m), plain, from, sequence), Opened::forged);
    Pair other("00000000000000000");
    EXPECT_EQ(other.opened(m), Opened::forged);
    EXPECT_EQ(p.opened(m), Opened::opened);
}

// A stranger's made-up senders never take a real sender's place, so that its replays stay
// refused; each real sender has its own sequence.
TEST(Seal, ForgedSendersPushNoRealOneOut) {
    Pair p("7KQ2M9XH4CAB2Z12", 1);
    const std::string first = p.sealed("one");
    ASSERT_EQ(p.opened(first), Opened::opened);
    for (int i = 0; i < 100; ++i) {
        std::string forged = p.sealed("x");
        forged[1] = static_cast<char>(i + 100);
        EXPECT_EQ(p.opened(forged), Opened::forged);
    }
    EXPECT_EQ(p.opened(first), Opened::replayed);
    Sealer second;
    startsealer(second, p.secret, Channel::stream, sender(50));
    std::string theirs;
    seal(second, bytes(std::string("its own first")), theirs);
    EXPECT_EQ(p.opened(theirs), Opened::opened) << "a sender of its own, from sequence 1";
}

} // namespace
} // namespace tavoline::net
