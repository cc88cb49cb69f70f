// The music macro interpreter: plays strings such as "MBT105O2L8CDEDCDL8ECCC" on the speaker,
// one command at a time, waiting out every note in delay units.
#include "sound/music.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace tavoline {

namespace {

constexpr int OCTAVES = 7;
constexpr int SEMITONES = 12;
constexpr int LETTER_NOTES = OCTAVES * SEMITONES; // N1..N84; the letters reach N0..N83
constexpr int MAX_OCTAVE = OCTAVES - 1;

// The semitone of each note letter within its octave, indexed by letter - 'A'.
constexpr int note_offset[7] = {9, 11, 0, 2, 4, 5, 7};

// Speaker frequencies in Hz of N0 (a rest) to N84, in semitone steps. These are the game's own
// values, not equal temperament (N26 is 278 Hz).
constexpr int note_freqs[LETTER_NOTES + 1] = {
    0,                                                                      //
    65,   69,   73,   78,   82,   87,   92,   98,   104,  110,  116,  123,  //
    131,  139,  147,  156,  165,  175,  185,  196,  208,  220,  233,  247,  //
    262,  278,  294,  312,  330,  350,  370,  392,  416,  440,  466,  494,  //
    524,  556,  588,  624,  660,  700,  740,  784,  832,  880,  932,  988,  //
    1048, 1112, 1176, 1248, 1320, 1400, 1480, 1568, 1664, 1760, 1864, 1976, //
    2096, 2224, 2352, 2496, 2640, 2800, 2960, 3136, 3328, 3520, 3728, 3952, //
    4192, 4448, 4704, 4992, 5280, 5600, 5920, 6272, 6656, 7040, 7456, 7904, //
};

constexpr bool octavesdouble() {
    for (int k = 25; k <= LETTER_NOTES; ++k) {
        if (note_freqs[k] != 2 * note_freqs[k - SEMITONES]) {
            return false;
        }
    }
    return true;
}
static_assert(octavesdouble(), "from N25 on every note is twice the one an octave below");

// The letter table: freq[o][k] is note_freqs[12 * o + k], so a letter in octave 0 starts one
// entry below N1 and C in octave 0 is the rest entry, silent.
struct LETTERTABLE {
    int at[OCTAVES][SEMITONES];
};
constexpr LETTERTABLE freq = [] {
    LETTERTABLE table{};
    for (int o = 0; o < OCTAVES; ++o) {
        for (int k = 0; k < SEMITONES; ++k) {
            table.at[o][k] = note_freqs[SEMITONES * o + k];
        }
    }
    return table;
}();

// Start values of the settings of every call of play.
constexpr int START_OCTAVE = 4;
constexpr double START_LENGTH = 0.25;            // L4
constexpr double START_QUARTER_UNITS = 245000.0; // tempo 120
constexpr double quarter_note = 0.25;            // a quarter note as a fraction of a whole note

// Sounding part of a note's length: MN, ML and MS. MB and MF only set MN again, since play
// always blocks.
constexpr double FRACTION_NORMAL = 0.875;
constexpr double FRACTION_LEGATO = 1.0;
constexpr double FRACTION_STACCATO = 0.75;

constexpr double DOT_FACTOR = 1.5;
// T n: a quarter note lasts 60 / n seconds.
constexpr double SECONDS_PER_MINUTE = 60.0;
constexpr double UNITS_PER_SECOND = 490000.0;
static_assert(UNITS_PER_SECOND == DELAY_UNITS_PER_SECOND);

constexpr int MIN_REST = 1;
constexpr int MAX_REST = 64;

// With a hook, waits are cut into slices this long so that the hook runs between them.
constexpr unsigned int SLICE_UNITS = 200;

// The part of a tune's sound a command produces: frequency (0 for silence) and the two waits.
struct NOTE {
    int play_freq;
    unsigned int play_duration;
    unsigned int rest_duration;
};

struct SETTINGS {
    int note_octave = START_OCTAVE;
    double note_length = START_LENGTH;
    double note_fraction = FRACTION_NORMAL;
    double note_quarter = START_QUARTER_UNITS;
};

// A letter's frequency, reading the letter table as one run of 84 entries: semitone 12 is the
// next octave's C and semitone -1 the previous octave's B. B# in octave 6 runs one past the
// letters onto N84, the C above; C- in octave 0 has nothing below it and is silent.
int letterfreq(int note_octave, int semitone) {
    const int entry = SEMITONES * note_octave + semitone;
    if (entry < 0 || entry > LETTER_NOTES) {
        return 0;
    }
    if (entry == LETTER_NOTES) {
        return note_freqs[LETTER_NOTES];
    }
    return freq.at[entry / SEMITONES][entry % SEMITONES];
}

// Sounding and rest time of a note at the current length.
NOTE atcurrentlength(const SETTINGS &set, int play_freq) {
    const double xn = (set.note_length / quarter_note) * set.note_quarter;
    return {play_freq, static_cast<unsigned int>(trunc(xn * set.note_fraction)),
            static_cast<unsigned int>(trunc((1.0 - set.note_fraction) * xn))};
}

// The string as play reads it: its characters, then one blank, then nothing. Reading past the
// blank (a command at the last character looking ahead) finds NUL, which names nothing.
char charat(const char *s, int len, int k) {
    if (k < len) {
        return s[k];
    }
    return k == len ? ' ' : '\0';
}

bool isdigitchar(char ch) {
    return ch >= '0' && ch <= '9';
}

std::uint32_t soundnote(const NOTE &note, PFNHOOKSND pfn, std::uint32_t tuneunits) {
    sound(static_cast<std::uint16_t>(note.play_freq));
    tuneunits = customdelay(note.play_duration, pfn, tuneunits);
    nosound();
    return customdelay(note.rest_duration, pfn, tuneunits);
}

// A note letter at s[*i], with its accidental, number and dots; leaves *i on the last character
// it consumed.
NOTE readletter(const char *s, int len, int *i, char c, const SETTINGS &set) {
    const int n = note_offset[c - 'A'];
    NOTE note = atcurrentlength(set, letterfreq(set.note_octave, n));

    const char accidental = charat(s, len, *i + 1);
    if (accidental == '#' || accidental == '+') {
        ++*i;
        note.play_freq = letterfreq(set.note_octave, n + 1);
    } else if (accidental == '-') {
        ++*i;
        note.play_freq = letterfreq(set.note_octave, n - 1);
    }

    if (isdigitchar(charat(s, len, *i + 1))) {
        ++*i;
        const int m = getint(s, i);
        // A length of 0 (or one wrapped negative) names no note length: the note keeps the
        // current one.
        if (m > 0) {
            const double xn = (1.0 / m) / quarter_note;
            note.play_duration =
                static_cast<unsigned int>(trunc((set.note_fraction * set.note_quarter) * xn));
            note.rest_duration = static_cast<unsigned int>(
                trunc(((1.0 - set.note_fraction) * xn) * set.note_quarter));
        }
    }

    if (charat(s, len, *i + 1) == '.') {
        double xn = 1.0;
        while (charat(s, len, *i + 1) == '.') {
            ++*i;
            xn *= DOT_FACTOR;
        }
        // The sounding time is the unsigned count it is everywhere else, so a long note dotted
        // grows (and wraps) instead of going negative.
        note.play_duration = static_cast<unsigned int>(trunc(note.play_duration * xn));
    }
    return note;
}

} // namespace

std::uint32_t play(const char *s, PFNHOOKSND pfn) {
    SETTINGS set;
    std::uint32_t tuneunits = 0; // the delay units waited so far, which the hook is told
    // An index is an int; a string longer than that is played as far as one reaches.
    const int len = static_cast<int>(std::min<std::size_t>(std::strlen(s), INT_MAX - 2));

    for (int i = 0; i < len + 1; ++i) {
        const char c = static_cast<char>(upcase(static_cast<unsigned char>(charat(s, len, i))));
        switch (c) {
        case '<':
            if (set.note_octave > 0) {
                --set.note_octave;
            }
            break;
        case '>':
            if (set.note_octave < MAX_OCTAVE) {
                ++set.note_octave;
            }
            break;
        case 'A':
        case 'B':
        case 'C':
        case 'D':
        case 'E':
        case 'F':
        case 'G':
            tuneunits = soundnote(readletter(s, len, &i, c, set), pfn, tuneunits);
            break;
        case 'L': {
            ++i;
            const int n = getint(s, &i);
            if (n > 0) {
                set.note_length = 1.0 / n;
            }
            break;
        }
        case 'M':
            ++i;
            switch (charat(s, len, i)) {
            case 'B':
            case 'F':
            case 'N':
                set.note_fraction = FRACTION_NORMAL;
                break;
            case 'L':
                set.note_fraction = FRACTION_LEGATO;
                break;
            case 'S':
                set.note_fraction = FRACTION_STACCATO;
                break;
            default:
                break;
            }
            break;
        case 'N': {
            ++i;
            const int n = getint(s, &i);
            if (n == 0) {
                const double units =
                    (set.note_fraction * set.note_quarter) * (set.note_length / quarter_note);
                tuneunits =
                    soundnote({0, 0, static_cast<unsigned int>(trunc(units))}, pfn, tuneunits);
            } else {
                // A number with no entry is a silent note of the current length, so the tune
                // keeps its beat.
                const bool inrange = n >= 1 && n <= LETTER_NOTES;
                tuneunits =
                    soundnote(atcurrentlength(set, inrange ? note_freqs[n] : 0), pfn, tuneunits);
            }
            break;
        }
        case 'O': {
            ++i;
            const char digit = charat(s, len, i);
            set.note_octave =
                digit >= '0' && digit <= '0' + MAX_OCTAVE ? digit - '0' : START_OCTAVE;
            break;
        }
        case 'P': {
            ++i;
            const int p = std::clamp(getint(s, &i), MIN_REST, MAX_REST);
            const double units = ((1.0 / p) / quarter_note) * set.note_quarter;
            tuneunits = soundnote({0, 0, static_cast<unsigned int>(trunc(units))}, pfn, tuneunits);
            break;
        }
        case 'T': {
            ++i;
            const int n = getint(s, &i);
            // A tempo of 0 (or one wrapped negative) has no quarter note: the tempo stays.
            if (n > 0) {
                set.note_quarter = (SECONDS_PER_MINUTE / n) * UNITS_PER_SECOND;
            }
            break;
        }
        default:
            break;
        }
        if (pfn != nullptr) {
            pfn(tuneunits);
        }
    }
    nosound();
    return tuneunits;
}

int getint(const char *s, int *i) {
    std::int16_t n = 0;
    while (isdigitchar(s[*i])) {
        n = static_cast<std::int16_t>(n * 10 + (s[*i] - '0'));
        ++*i;
    }
    --*i;
    return n;
}

// The whole part of val rounded to 10 significant digits, modulo 65536, read digit by digit from
// its formatted text (the rounding is that of the formatting, which is why this goes through
// text). Values the formatting writes in exponent form are read as fixed notation would show
// them; a value that is no duration (negative, NaN, infinite) is 0.
int trunc(double val) {
    if (!(val > 0.0) || std::isinf(val)) {
        return 0;
    }
    char buf[60];
    std::snprintf(buf, sizeof buf, "%.10g", val);

    const char *exponent = std::strchr(buf, 'e');
    std::uint16_t num = 0;
    if (exponent == nullptr) {
        for (const char *p = buf; *p != '\0' && *p != '.'; ++p) {
            num = static_cast<std::uint16_t>(num * 10 + (*p - '0'));
        }
        return num;
    }

    const int power = std::atoi(exponent + 1);
    if (power < 0) {
        return 0; // below 0.0001
    }
    // 10^10 or more: the digits of the mantissa, then zeros up to the exponent.
    int fractiondigits = 0;
    bool afterpoint = false;
    for (const char *p = buf; p != exponent; ++p) {
        if (*p == '.') {
            afterpoint = true;
            continue;
        }
        num = static_cast<std::uint16_t>(num * 10 + (*p - '0'));
        fractiondigits += afterpoint ? 1 : 0;
    }
    for (int k = fractiondigits; k < power; ++k) {
        num = static_cast<std::uint16_t>(num * 10);
    }
    return num;
}

std::uint32_t customdelay(unsigned int units, PFNHOOKSND pfn, std::uint32_t tuneunits) {
    unsigned int left = units;
    if (pfn == nullptr) {
        // delay counts 16 bits. play never asks for more than 65535 units, as its durations have
        // already wrapped (trunc); a longer count from another caller is waited in full, in
        // slices.
        while (left > 0) {
            const unsigned int slice = std::min(left, 65535u);
            delay(static_cast<std::uint16_t>(slice));
            left -= slice;
        }
        return tuneunits + units;
    }
    // Every slice is waited whole, the last one too, and the hook runs once more after it.
    while (left != 0) {
        delay(static_cast<std::uint16_t>(SLICE_UNITS));
        tuneunits += SLICE_UNITS;
        pfn(tuneunits);
        if (left < SLICE_UNITS) {
            pfn(tuneunits);
            left = 0;
        } else {
            left -= SLICE_UNITS;
        }
    }
    return tuneunits;
}

} // namespace tavoline
