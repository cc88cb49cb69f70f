// The headless machine. Single-threaded like the game it serves.
#include "platform/headless/headless.h"

#include <algorithm>
#include <cstdio>
#include <deque>

#include "platform/pc/keybuffer.h"
#include "platform/pc/keys.h"
#include "platform/replay/tap.h"

namespace tavoline {

namespace {

struct ScriptedKey {
    std::uint64_t time_units; // virtual time from which the key can be read
    std::uint16_t key;        // a character, or pc::EXTENDED | scan code
};

// The whole machine in one struct.
struct Machine {
    unsigned char colorpage[SCREEN_BYTES];       // the cells behind B800
    unsigned char monopage[SCREEN_BYTES];        // the cells behind B000
    std::uint16_t biosword;                      // 0040:0063
    std::uint64_t clock_units;                   // virtual time
    std::uint64_t delays;                        // delay calls
    std::int32_t timeofdaystart_s;               // time() at virtual time 0
    std::deque<ScriptedKey> keys;                // in the order they were typed
    bool secondhalf;                             // the first key's 0 has been read
    std::function<void()> pollhook;              // run at every kbhit and getch
    std::uint64_t idlepolls;                     // kbhit calls in a row with no key to come
    std::uint16_t speaker_hz;                    // 0 when off
    std::vector<headless::SpeakerEvent> speaker; // every change of the speaker
    std::vector<int> textmodes;                  // textmode arguments
    std::vector<std::pair<int, int>> gotoxys;    // gotoxy arguments
    bool pauseonhold;                            // the last pauseonhold
};

Machine machine = {{}, {}, CRTPORT_COLOR, 0, 0, 0, {}, false, {}, 0, 0, {}, {}, {}, false};

// A game that polls this often in a row with an empty script and no hook to fill it waits for a
// key that will never come (the intro's ring, for one); no tick of play gets near it, since a worm
// that nobody steers runs into something within a few hundred moves.
constexpr std::uint64_t IDLE_POLL_LIMIT = 10000;

void poll() {
    if (machine.pollhook) {
        // A copy: the hook may replace itself.
        const auto hook = machine.pollhook;
        hook();
    }
}

unsigned char *activepage() {
    return machine.biosword == CRTPORT_MONO ? machine.monopage : machine.colorpage;
}

int machinekbhit() {
    poll();
    if (machine.keys.empty() && !machine.pollhook && ++machine.idlepolls >= IDLE_POLL_LIMIT) {
        machine.idlepolls = 0;
        throw headless::KeysExhausted(
            "kbhit: the game keeps polling for a key and the key script is empty");
    }
    return !machine.keys.empty() && machine.keys.front().time_units <= machine.clock_units;
}

int machinegetch() {
    poll();
    if (machine.keys.empty()) {
        throw headless::KeysExhausted(
            "getch: the game waits for a key and the key script is empty");
    }
    const ScriptedKey key = machine.keys.front();
    const std::uint8_t code = pc::getchcode(key.key, machine.secondhalf);
    if (!machine.secondhalf) {
        machine.keys.pop_front();
    }
    machine.idlepolls = 0;
    machine.clock_units = std::max(machine.clock_units, key.time_units);
    return code;
}

std::int32_t machinetime() {
    return machine.timeofdaystart_s +
           static_cast<std::int32_t>(machine.clock_units / DELAY_UNITS_PER_SECOND);
}

} // namespace

unsigned char *cellmemory(std::uint16_t segment) {
    return segment == VIDSEG_MONO ? machine.monopage : machine.colorpage;
}

std::uint16_t biosword_crtport() {
    return machine.biosword;
}

void pauseonhold(int on) {
    machine.pauseonhold = on != 0;
}

void textmode(int mode) {
    machine.textmodes.push_back(mode);
}

void gotoxy(int x, int y) {
    machine.gotoxys.emplace_back(x, y);
}

void sound(std::uint16_t hz) {
    if (hz <= 18) {
        return;
    }
    machine.speaker_hz = hz;
    machine.speaker.push_back({machine.clock_units, hz});
}

void nosound() {
    machine.speaker_hz = 0;
    machine.speaker.push_back({machine.clock_units, 0});
}

void delay(std::uint16_t n) {
    machine.clock_units += n;
    ++machine.delays;
}

void assertfail(const char *expr, const char *file, int line) {
    char message[512];
    std::snprintf(message, sizeof message, "Assertion failed: %s, file %s, line %d\n", expr, file,
                  line);
    std::fputs(message, stderr);
    throw headless::AssertionFailed(message);
}

namespace headless {

void reset() {
    std::fill(std::begin(machine.colorpage), std::end(machine.colorpage), 0);
    std::fill(std::begin(machine.monopage), std::end(machine.monopage), 0);
    machine.biosword = CRTPORT_COLOR;
    machine.clock_units = 0;
    machine.delays = 0;
    machine.timeofdaystart_s = 0;
    machine.keys.clear();
    machine.secondhalf = false;
    machine.pollhook = nullptr;
    machine.idlepolls = 0;
    machine.speaker_hz = 0;
    machine.speaker.clear();
    machine.textmodes.clear();
    machine.gotoxys.clear();
    machine.pauseonhold = false;
    replay::reset();
    replay::attach({machinekbhit, machinegetch, machinetime});
}

std::uint64_t now_units() {
    return machine.clock_units;
}
void setclock(std::uint64_t units) {
    machine.clock_units = units;
}
void settimeofdaystart(std::int32_t seconds) {
    machine.timeofdaystart_s = seconds;
}

void pushkey(int key) {
    pushkeyat(machine.clock_units, key);
}

void pushkeyat(std::uint64_t units, int key) {
    // Later keys never overtake earlier ones: the keyboard buffer keeps typing order.
    const std::uint64_t at =
        machine.keys.empty() ? units : std::max(units, machine.keys.back().time_units);
    machine.keys.push_back({at, static_cast<std::uint16_t>(key)});
    machine.idlepolls = 0;
}

void pushextkey(int scancode) {
    pushkey(pc::extended(static_cast<std::uint8_t>(scancode)));
}

std::size_t keyswaiting() {
    return machine.keys.size();
}

void setpollhook(std::function<void()> hook) {
    machine.pollhook = std::move(hook);
}

void setbiosword(std::uint16_t word) {
    machine.biosword = word;
}

const std::vector<SpeakerEvent> &speakerlog() {
    return machine.speaker;
}
std::uint16_t speakerhz() {
    return machine.speaker_hz;
}
const std::vector<int> &textmodecalls() {
    return machine.textmodes;
}
const std::vector<std::pair<int, int>> &gotoxycalls() {
    return machine.gotoxys;
}
std::pair<int, int> cursor() {
    return machine.gotoxys.empty() ? std::pair{1, 1} : machine.gotoxys.back();
}

bool pausesonhold() {
    return machine.pauseonhold;
}

std::uint64_t delaycalls() {
    return machine.delays;
}

int cellchar(int c, int r) {
    return activepage()[r * SCREEN_COLS * 2 + c * 2];
}

int cellattr(int c, int r) {
    return activepage()[r * SCREEN_COLS * 2 + c * 2 + 1];
}

std::string rowtext(int r) {
    return rowtext(r, 0, SCREEN_COLS);
}

std::string rowtext(int r, int c, int n) {
    std::string text;
    for (int i = c; i < c + n && i < SCREEN_COLS; ++i) {
        text.push_back(static_cast<char>(cellchar(i, r)));
    }
    return text;
}

} // namespace headless

} // namespace tavoline
