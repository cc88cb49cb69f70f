#include "platform/net/nats.h"

#include <charconv>
#include <cstring>

namespace tavoline::net {

namespace {

bool space(char c) {
    return c == ' ' || c == '\t';
}

// The words of a control line, split on spaces and tabs: at most `max`.
int words(std::string_view line, std::string_view *out, int max) {
    int n = 0;
    std::size_t i = 0;
    while (i < line.size()) {
        while (i < line.size() && space(line[i])) {
            ++i;
        }
        const std::size_t start = i;
        while (i < line.size() && !space(line[i])) {
            ++i;
        }
        if (i > start) {
            if (n == max) {
                return max + 1;
            }
            out[n++] = line.substr(start, i - start);
        }
    }
    return n;
}

bool number(std::string_view text, std::uint64_t &out) {
    const auto [end, fault] = std::from_chars(text.data(), text.data() + text.size(), out);
    return !text.empty() && fault == std::errc() && end == text.data() + text.size();
}

bool sameop(std::string_view word, std::string_view op) {
    if (word.size() != op.size()) {
        return false;
    }
    for (std::size_t i = 0; i < op.size(); ++i) {
        const char c = word[i] >= 'a' && word[i] <= 'z' ? static_cast<char>(word[i] - 32) : word[i];
        if (c != op[i]) {
            return false;
        }
    }
    return true;
}

// The value after "key": in an INFO's JSON, as far as this client needs one: true, a number, or
// an array of strings without escapes (addresses). Anything else is left unread.
std::size_t findkey(std::string_view json, std::string_view key) {
    // Appended in place: GCC 12 warns of an overlap (-Wrestrict, its bug 105651) in "\"" + key.
    std::string quoted;
    quoted += '"';
    quoted += key;
    quoted += '"';
    std::size_t at = json.find(quoted);
    if (at == std::string_view::npos) {
        return at;
    }
    at += quoted.size();
    while (at < json.size() && (space(json[at]) || json[at] == ':')) {
        ++at;
    }
    return at;
}

void readinfo(std::string_view json, NatsMessage &out) {
    std::size_t at = findkey(json, "tls_required");
    out.tlsrequired = at != std::string_view::npos && json.substr(at, 4) == "true";
    at = findkey(json, "max_payload");
    if (at != std::string_view::npos) {
        std::size_t end = at;
        while (end < json.size() && json[end] >= '0' && json[end] <= '9') {
            ++end;
        }
        if (!number(json.substr(at, end - at), out.maxpayload)) {
            out.maxpayload = 0;
        }
    }
    at = findkey(json, "connect_urls");
    if (at == std::string_view::npos || at >= json.size() || json[at] != '[') {
        return;
    }
    ++at;
    while (at < json.size() && json[at] != ']' && out.connecturls.size() < MAX_CONNECT_URLS) {
        if (json[at] != '"') {
            ++at;
            continue;
        }
        const std::size_t end = json.find('"', at + 1);
        if (end == std::string_view::npos) {
            return;
        }
        out.connecturls.emplace_back(json.substr(at + 1, end - at - 1));
        at = end + 1;
    }
}

NatsRead fail(NatsReader &reader, const char *why) {
    reader.fault = why;
    return NatsRead::fault;
}

} // namespace

void feed(NatsReader &reader, std::span<const std::uint8_t> bytes) {
    if (reader.at > 0) {
        reader.buffer.erase(0, reader.at);
        reader.at = 0;
    }
    reader.buffer.append(reinterpret_cast<const char *>(bytes.data()), bytes.size());
}

NatsRead nextevent(NatsReader &reader, NatsMessage &out) {
    if (reader.fault != nullptr) {
        return NatsRead::fault;
    }
    const std::string_view all(reader.buffer);
    const std::size_t end = all.find("\r\n", reader.at);
    if (end == std::string_view::npos) {
        return all.size() - reader.at > MAX_NATS_LINE ? fail(reader, "a line too long")
                                                      : NatsRead::more;
    }
    if (end - reader.at > MAX_NATS_LINE) {
        return fail(reader, "a line too long");
    }
    const std::string_view line = all.substr(reader.at, end - reader.at);
    out = NatsMessage{};
    std::string_view w[6];
    const int n = words(line, w, 5);
    if (n == 0) {
        return fail(reader, "an empty line");
    }
    if (sameop(w[0], "MSG")) {
        std::uint64_t told = 0;
        if ((n != 4 && n != 5) || !number(w[2], out.sid) || !number(w[n - 1], told)) {
            return fail(reader, "a MSG line out of form");
        }
        if (told > MAX_NATS_PAYLOAD) {
            return fail(reader, "a payload too long");
        }
        const auto length = static_cast<std::size_t>(told); // within a page's 32 bits too
        const std::size_t start = end + 2;
        if (all.size() < start + length + 2) {
            return NatsRead::more;
        }
        if (all.substr(start + length, 2) != "\r\n") {
            return fail(reader, "a payload not ended by CR LF");
        }
        out.event = NatsEvent::msg;
        out.subject = w[1];
        out.payload = {reinterpret_cast<const std::uint8_t *>(all.data()) + start, length};
        reader.at = start + length + 2;
        return NatsRead::event;
    }
    reader.at = end + 2;
    if (sameop(w[0], "INFO")) {
        out.event = NatsEvent::info;
        readinfo(line.substr(4), out);
    } else if (sameop(w[0], "PING") && n == 1) {
        out.event = NatsEvent::ping;
    } else if (sameop(w[0], "PONG") && n == 1) {
        out.event = NatsEvent::pong;
    } else if (sameop(w[0], "+OK") && n == 1) {
        out.event = NatsEvent::ok;
    } else if (sameop(w[0], "-ERR")) {
        out.event = NatsEvent::err;
        out.text = line.substr(std::min<std::size_t>(line.size(), 5));
    } else {
        return fail(reader, "a line of an unknown kind");
    }
    return NatsRead::event;
}

void writeconnect(std::string &out, bool tls) {
    // Quiet (no +OK), our own messages never echoed back, no headers.
    out += R"(CONNECT {"verbose":false,"pedantic":false,"tls_required":)";
    out += tls ? "true" : "false";
    out += R"(,"name":"tavoline","lang":"c++","version":"1","protocol":1,"echo":false})";
    out += "\r\n";
}

void writesub(std::string &out, std::string_view subject, std::uint64_t sid) {
    out += "SUB ";
    out += subject;
    out += ' ';
    out += std::to_string(sid);
    out += "\r\n";
}

void writeunsub(std::string &out, std::uint64_t sid) {
    out += "UNSUB ";
    out += std::to_string(sid);
    out += "\r\n";
}

void writepub(std::string &out, std::string_view subject, std::span<const std::uint8_t> payload) {
    out += "PUB ";
    out += subject;
    out += ' ';
    out += std::to_string(payload.size());
    out += "\r\n";
    out.append(reinterpret_cast<const char *>(payload.data()), payload.size());
    out += "\r\n";
}

void writeping(std::string &out) {
    out += "PING\r\n";
}

void writepong(std::string &out) {
    out += "PONG\r\n";
}

} // namespace tavoline::net
