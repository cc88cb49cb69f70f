#include "platform/net/relaylink.h"

#include <algorithm>
#include <cstring>
#include <sys/timerfd.h>
#include <unistd.h>

#include "platform/net/relay.h"
#include "platform/net/relayclient.h"
#include "platform/net/seal.h"

namespace tavoline::net {

namespace {

// The host's stream opened waits here for the remote to take it: beyond this (a remote that
// reads nothing) it is dropped, and a picture asked for.
constexpr std::size_t MAX_WAITING_BYTES = 64 * 1024;
constexpr int BYE_WAIT_MS = 200;
// How often a remote without a picture asks again.
constexpr auto ASK_INTERVAL = std::chrono::seconds(1);

std::span<const std::uint8_t> view(const std::string &s) {
    return {reinterpret_cast<const std::uint8_t *>(s.data()), s.size()};
}

bool samesender(const Sender &a, const Sender &b) {
    return std::memcmp(a.id, b.id, SENDER_BYTES) == 0;
}

class RelayLink final : public Transport {
  public:
    explicit RelayLink(Role role) : role_(role) {
        timer_ = timerfd_create(CLOCK_MONOTONIC, TFD_NONBLOCK | TFD_CLOEXEC);
        startreader(mine_, Side::host);
    }
    ~RelayLink() override { RelayLink::close(); }

    bool start(const RelayAddress &relay, const RelayCode &code, std::string &why) {
        if (timer_ < 0 || !makesender(me_)) {
            why = "cannot make this remote's keys: the system gives no random bytes";
            return false;
        }
        Secret secret;
        derivesecret(std::string_view(code.chars, RELAY_CODE_CHARS), secret);
        startsealer(up_, secret, role_ == Role::guest ? Channel::guest : Channel::watchers, me_);
        if (role_ == Role::guest) {
            startopener(toguest_, secret, Channel::toguest, 1);
        } else {
            startopener(stream_, secret, Channel::stream, 2);
        }
        if (!startrelay(client_, relay, why)) {
            return false;
        }
        // Subscribed before anything is asked, so that no answer comes before its subscription.
        if (role_ == Role::guest) {
            toguestsid_ = relaysubscribe(client_, toguest_.subject);
        } else {
            streamsid_ = relaysubscribe(client_, stream_.subject);
        }
        ask(Clock::now());
        return true;
    }

    int watch(pollfd *fds, int max, bool /*sending*/) const override {
        Clock::time_point due = Clock::time_point::max();
        const Clock::time_point now = Clock::now();
        if (!ended_ && !fresh_) {
            due = std::min(due, lastask_ + ASK_INTERVAL);
        }
        int n = relaywatch(client_, fds, max - 1, due);
        if (timer_ >= 0 && n < max) {
            itimerspec at{};
            const auto wait = std::max<Clock::duration>(due - now, std::chrono::milliseconds(1));
            const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(
                std::min<Clock::duration>(wait, std::chrono::hours(1)));
            at.it_value.tv_sec = static_cast<time_t>(ns.count() / 1'000'000'000);
            at.it_value.tv_nsec = static_cast<long>(ns.count() % 1'000'000'000);
            timerfd_settime(timer_, 0, &at, nullptr);
            fds[n++] = {timer_, POLLIN, 0};
        }
        return n;
    }
    short ready(const pollfd *fds, int count) const override {
        // The descriptors' events kept for receive, which is given none.
        polled_.assign(fds, fds + count);
        bool any = !in_.empty() || ended_;
        for (int i = 0; i < count; ++i) {
            any = any || fds[i].revents != 0;
        }
        return static_cast<short>((any ? POLLIN : 0) | POLLOUT);
    }
    Io send(std::span<const std::uint8_t> bytes, std::size_t &count) override {
        count = bytes.size();
        const Clock::time_point now = Clock::now();
        while (!bytes.empty()) {
            Message m;
            const ReadResult r = read(mine_, bytes, m);
            if (r != ReadResult::message) {
                break;
            }
            std::string plain;
            if (m.type == Type::key && role_ == Role::guest) {
                writerelaykey(plain, m.key);
            } else if (m.type == Type::alive &&
                       (role_ == Role::guest || now - lastalive_ >= WATCHER_ALIVE_INTERVAL)) {
                writerelayalive(plain);
                lastalive_ = now;
            } else if (m.type == Type::bye) {
                writerelaybye(plain, m.reason);
            }
            if (!plain.empty()) {
                up(plain);
            }
        }
        relayhandle(client_, nullptr, 0, now, deliver, this);
        return Io::moved;
    }
    Io receive(std::span<std::uint8_t> into, std::size_t &count) override {
        count = 0;
        const Clock::time_point now = Clock::now();
        if (timer_ >= 0) {
            std::uint64_t expirations = 0;
            (void)!::read(timer_, &expirations, sizeof expirations);
        }
        relayhandle(client_, polled_.data(), static_cast<int>(polled_.size()), now, deliver, this);
        polled_.clear();
        if (!ended_ && !fresh_ && now - lastask_ >= ASK_INTERVAL) {
            ask(now);
        }
        if (in_.empty()) {
            return ended_ ? Io::closed : Io::wait;
        }
        count = std::min(in_.size(), into.size());
        std::memcpy(into.data(), in_.data(), count);
        in_.erase(0, count);
        return Io::moved;
    }
    void finish() override { relayclose(client_, BYE_WAIT_MS); }
    void close() override {
        relayclose(client_, BYE_WAIT_MS);
        if (timer_ >= 0) {
            ::close(timer_);
        }
        timer_ = -1;
    }
    Clock::duration patience() const override { return RELAY_SILENCE_WAIT; }

    RelayLinkCounts counts() const {
        RelayLinkCounts c = counts_;
        c.opened = stream_.opened + toguest_.opened;
        c.forged = stream_.forged + toguest_.forged;
        c.replayed = stream_.replayed + toguest_.replayed;
        c.malformed += stream_.malformed + toguest_.malformed;
        c.wirebytes = client_.counts.receivedbytes;
        return c;
    }

  private:
    void up(const std::string &plain) {
        std::string sealed;
        seal(up_, view(plain), sealed);
        relaypublish(client_, up_.subject, view(sealed));
    }
    // Until a picture has come: the guest's hello (the host welcomes it again, with a picture),
    // a watcher's "a picture, please".
    void ask(Clock::time_point now) {
        lastask_ = now;
        if (fresh_) {
            return;
        }
        std::string plain;
        if (role_ == Role::guest) {
            writerelayhello(plain);
        } else {
            writerelayagain(plain);
        }
        ++counts_.asked;
        up(plain);
    }
    static void deliver(void *context, std::uint64_t sid, std::span<const std::uint8_t> payload,
                        Clock::time_point now) {
        auto *self = static_cast<RelayLink *>(context);
        if (sid == self->streamsid_) {
            self->fromstream(payload, now);
        } else if (sid == self->toguestsid_) {
            self->fromhost(payload, now);
        }
    }
    // The host's word to the guest: its welcome (the stream's code and sender), or a bye.
    void fromhost(std::span<const std::uint8_t> payload, Clock::time_point now) {
        std::string plain;
        Sender sender;
        std::uint64_t sequence = 0;
        if (open(toguest_, payload, plain, sender, sequence) != Opened::opened) {
            return;
        }
        RelayMessage m;
        if (!readrelay(Channel::toguest, view(plain), m)) {
            ++counts_.malformed;
            return;
        }
        if (!samesender(m.to, me_)) {
            return; // another guest's
        }
        if (m.type == RelayType::bye) {
            ended(m.reason);
        } else if (m.type == RelayType::welcome && !welcomed_) {
            if (m.version != RELAY_VERSION) {
                ended(Reason::version);
                return;
            }
            welcomed_ = true;
            host_ = m.stream;
            hosted_ = true;
            Secret secret;
            derivesecret(std::string_view(m.watch, RELAY_CODE_CHARS), secret);
            startopener(stream_, secret, Channel::stream, 1);
            streamsid_ = relaysubscribe(client_, stream_.subject);
            writewelcome(in_, role_);
            lastask_ = now;
        }
    }
    void ended(Reason reason) {
        if (ended_) {
            return;
        }
        if (!welcomed_) {
            writewelcome(in_, role_); // the remote reads a bye after a welcome
            welcomed_ = true;
        }
        writebye(in_, reason);
        ended_ = true;
    }
    // The host's stream: from the first picture on, and again from the next one after a gap.
    void fromstream(std::span<const std::uint8_t> payload, Clock::time_point now) {
        std::string plain;
        Sender sender;
        std::uint64_t sequence = 0;
        if (ended_ || open(stream_, payload, plain, sender, sequence) != Opened::opened) {
            return;
        }
        if (!hosted_) {
            host_ = sender;
            hosted_ = true;
        }
        if (!samesender(sender, host_)) {
            ++counts_.strangers;
            return;
        }
        if (fresh_ && sequence != last_ + 1) {
            ++counts_.gaps;
            fresh_ = false;
        }
        last_ = sequence;
        const bool picture = !plain.empty() && plain[0] == static_cast<char>(Type::picture);
        if (!picture) {
            const std::string line = "MSG " + stream_.subject + " " + std::to_string(streamsid_) +
                                     " " + std::to_string(payload.size()) + "\r\n";
            ++counts_.moves;
            counts_.movewire += line.size() + payload.size() + 2;
            counts_.moveplain += plain.size();
        }
        if (picture && !fresh_) {
            fresh_ = true;
            if (!welcomed_) {
                writewelcome(in_, role_);
                welcomed_ = true;
            }
        }
        if (!fresh_) {
            // Only the bye is taken: it ends the game whatever was missed.
            if (plain.find(static_cast<char>(Type::bye)) != std::string::npos) {
                takebye(plain);
            }
            if (now - lastask_ >= REQUEST_INTERVAL) {
                ask(now);
            }
            return;
        }
        if (in_.size() + plain.size() > MAX_WAITING_BYTES) {
            fresh_ = false; // the remote reads nothing: from the next picture again
            return;
        }
        in_ += plain;
    }
    // A bye among messages that are otherwise dropped.
    void takebye(const std::string &plain) {
        std::size_t at = 0;
        while (at + HEADER_BYTES <= plain.size()) {
            const std::size_t length =
                (static_cast<std::size_t>(static_cast<std::uint8_t>(plain[at + 1])) << 8) |
                static_cast<std::uint8_t>(plain[at + 2]);
            if (plain[at] == static_cast<char>(Type::bye) && length == 1 &&
                at + HEADER_BYTES + 1 <= plain.size()) {
                const auto reason = static_cast<std::uint8_t>(plain[at + HEADER_BYTES]);
                if (reason >= 1 && reason <= MAX_REASON) {
                    ended(static_cast<Reason>(reason));
                }
                return;
            }
            at += HEADER_BYTES + length;
        }
    }

    Role role_;
    int timer_ = -1;
    RelayClient client_;
    Sender me_;
    Sealer up_;
    Opener stream_;
    Opener toguest_;
    std::uint64_t streamsid_ = 0;
    std::uint64_t toguestsid_ = 0;
    Reader mine_;    // what the remote writes
    std::string in_; // what the remote is to read
    mutable std::vector<pollfd> polled_;
    bool welcomed_ = false;
    bool hosted_ = false; // host_ is known
    Sender host_;
    bool fresh_ = false;     // a picture has come since the last gap
    std::uint64_t last_ = 0; // the host's last sequence
    bool ended_ = false;
    Clock::time_point lastask_;
    Clock::time_point lastalive_;
    RelayLinkCounts counts_;
};

} // namespace

std::unique_ptr<Transport> relaylink(const RelayAddress &relay, Role role, const RelayCode &code,
                                     std::string &why) {
    auto link = std::make_unique<RelayLink>(role);
    if (!link->start(relay, code, why)) {
        return nullptr;
    }
    return link;
}

RelayLinkCounts relaylinkcounts(const Transport &link) {
    const auto *relay = dynamic_cast<const RelayLink *>(&link);
    return relay != nullptr ? relay->counts() : RelayLinkCounts{};
}

} // namespace tavoline::net
