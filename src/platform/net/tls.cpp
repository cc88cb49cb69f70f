#include "platform/net/tls.h"

#include <arpa/inet.h>
#include <cstdlib>
#include <gnutls/gnutls.h>
#include <sys/socket.h>
#include <unistd.h>

namespace tavoline::net {

namespace {

// The most handed to one record: TLS's own largest.
constexpr std::size_t RECORD_BYTES = 16 * 1024;

// The trusted authorities, loaded once for every connection.
gnutls_certificate_credentials_t credentials(std::string &why) {
    static gnutls_certificate_credentials_t loaded = nullptr;
    if (loaded != nullptr) {
        return loaded;
    }
    gnutls_certificate_credentials_t c = nullptr;
    if (gnutls_certificate_allocate_credentials(&c) != GNUTLS_E_SUCCESS) {
        why = "TLS cannot start";
        return nullptr;
    }
    const char *file = std::getenv("TAVOLINE_RELAY_CA");
    const int got = file != nullptr && file[0] != '\0'
                        ? gnutls_certificate_set_x509_trust_file(c, file, GNUTLS_X509_FMT_PEM)
                        : gnutls_certificate_set_x509_system_trust(c);
    if (got <= 0) {
        why = file != nullptr ? std::string("no certificate authority in ") + file
                              : "no trusted certificate authorities on this system";
        gnutls_certificate_free_credentials(c);
        return nullptr;
    }
    loaded = c;
    return loaded;
}

bool numeric(const std::string &host) {
    unsigned char address[16];
    return inet_pton(AF_INET, host.c_str(), address) == 1 ||
           inet_pton(AF_INET6, host.c_str(), address) == 1;
}

class TlsTransport final : public Transport {
  public:
    TlsTransport(int fd, gnutls_session_t session) : fd_(fd), session_(session) {}
    ~TlsTransport() override { TlsTransport::close(); }

    int watch(pollfd *fds, int max, bool sending) const override {
        if (fd_ < 0 || max < 1) {
            return 0;
        }
        const bool out =
            sending || pending_ > 0 || (!done_ && gnutls_record_get_direction(session_) == 1);
        fds[0] = {fd_, static_cast<short>(POLLIN | (out ? POLLOUT : 0)), 0};
        return 1;
    }
    short ready(const pollfd *fds, int count) const override {
        short got = 0;
        for (int i = 0; i < count; ++i) {
            got = static_cast<short>(got | (fds[i].fd == fd_ ? fds[i].revents : 0));
        }
        if (fd_ >= 0 && done_ && gnutls_record_check_pending(session_) > 0) {
            got = static_cast<short>(got | POLLIN); // records already read and not yet taken
        }
        const short error = POLLHUP | POLLERR;
        return static_cast<short>(((got & (POLLIN | error)) != 0 ? POLLIN : 0) |
                                  ((got & (POLLOUT | error)) != 0 ? POLLOUT : 0));
    }
    Io send(std::span<const std::uint8_t> bytes, std::size_t &count) override {
        count = 0;
        const Io shaken = handshake();
        if (shaken != Io::moved) {
            return shaken;
        }
        if (bytes.empty() && pending_ == 0) {
            return Io::moved;
        }
        // A send cut short is finished first, as GnuTLS asks: with no data, it sends the rest of
        // the record it was given, whose bytes are still at the front of `bytes`.
        const std::size_t size = pending_ > 0 ? pending_ : std::min(bytes.size(), RECORD_BYTES);
        ssize_t n = 0;
        do {
            n = pending_ > 0 ? gnutls_record_send(session_, nullptr, 0)
                             : gnutls_record_send(session_, bytes.data(), size);
        } while (n == GNUTLS_E_INTERRUPTED);
        if (n == GNUTLS_E_AGAIN) {
            pending_ = size;
            return Io::wait;
        }
        pending_ = 0;
        if (n < 0) {
            return Io::broken;
        }
        count = static_cast<std::size_t>(n);
        return Io::moved;
    }
    Io receive(std::span<std::uint8_t> into, std::size_t &count) override {
        count = 0;
        const Io shaken = handshake();
        if (shaken != Io::moved) {
            return shaken;
        }
        ssize_t n = 0;
        do {
            n = gnutls_record_recv(session_, into.data(), into.size());
        } while (n == GNUTLS_E_INTERRUPTED);
        if (n > 0) {
            count = static_cast<std::size_t>(n);
            return Io::moved;
        }
        if (n == 0) {
            return Io::closed;
        }
        return n == GNUTLS_E_AGAIN ? Io::wait : Io::broken;
    }
    void finish() override {
        if (fd_ >= 0 && done_) {
            gnutls_bye(session_, GNUTLS_SHUT_WR); // a non-blocking socket: once, as far as it goes
        }
    }
    void close() override {
        if (session_ != nullptr) {
            gnutls_deinit(session_);
            session_ = nullptr;
        }
        if (fd_ >= 0) {
            ::close(fd_);
        }
        fd_ = -1;
    }

  private:
    // The handshake, a step at each call until it is done: moved once it is, wait while it
    // goes on, broken when it failed (the certificate refused, most often).
    Io handshake() {
        if (fd_ < 0) {
            return Io::broken;
        }
        if (done_) {
            return Io::moved;
        }
        int got = 0;
        do {
            got = gnutls_handshake(session_);
        } while (got == GNUTLS_E_INTERRUPTED);
        if (got == GNUTLS_E_SUCCESS) {
            done_ = true;
            return Io::moved;
        }
        if (gnutls_error_is_fatal(got) == 0) {
            return Io::wait;
        }
        why_ = got == GNUTLS_E_CERTIFICATE_VERIFICATION_ERROR
                   ? "its certificate is not trusted here, or names another host"
                   : std::string("TLS failed: ") + gnutls_strerror(got);
        return Io::broken;
    }

  public:
    const std::string &why() const { return why_; }

  private:
    int fd_;
    gnutls_session_t session_;
    bool done_ = false;
    std::size_t pending_ = 0; // the size of a record whose send was cut short
    std::string why_;         // why the handshake failed
};

} // namespace

std::string tlsfailure(const Transport &link) {
    const auto *tls = dynamic_cast<const TlsTransport *>(&link);
    return tls != nullptr ? tls->why() : std::string();
}

std::unique_ptr<Transport> tlstransport(int fd, const std::string &host, std::string &why) {
    gnutls_certificate_credentials_t c = credentials(why);
    gnutls_session_t session = nullptr;
    if (c == nullptr ||
        gnutls_init(&session, GNUTLS_CLIENT | GNUTLS_NONBLOCK) != GNUTLS_E_SUCCESS) {
        ::close(fd);
        why = why.empty() ? "TLS cannot start" : why;
        return nullptr;
    }
    if (gnutls_set_default_priority(session) != GNUTLS_E_SUCCESS ||
        gnutls_credentials_set(session, GNUTLS_CRD_CERTIFICATE, c) != GNUTLS_E_SUCCESS ||
        (!numeric(host) && gnutls_server_name_set(session, GNUTLS_NAME_DNS, host.data(),
                                                  host.size()) != GNUTLS_E_SUCCESS)) {
        gnutls_deinit(session);
        ::close(fd);
        why = "TLS cannot start";
        return nullptr;
    }
    gnutls_session_set_verify_cert(session, host.c_str(), 0);
    gnutls_transport_set_int(session, fd);
    return std::make_unique<TlsTransport>(fd, session);
}

} // namespace tavoline::net
