// The PC's keys: the one form every source of keys gives the machine, the scan codes, and where
// each source enters.
//
// A key is 16 bits, as the PC's BIOS kept it in its buffer: a character of code page 437
// (1..255), or EXTENDED | scan code for a key without a character (the arrows, the function
// keys, Alt with a letter; Ctrl+@, whose character is 0, too). Every source gives whole keys in
// this form; only the key buffer (keybuffer.h) splits an extended key into the 0 and the scan
// code that getch returns one after the other, as the BIOS did.
//
// The sources of keys, and where each enters:
//   the terminal   terminal/keyboard.cpp: the tty's bytes, decoded by terminal/keydecoder.h,
//                  go to pc::pushkey (backend.h), at the back end's wait.
//   the window     window/events.cpp: SDL's key and text events, turned into keys by
//                  window/keys.h and pc/keypress.h, go to pc::pushkey, at the back end's wait.
//   the page       web/web.cpp: the browser's key events, and the page's touches and buttons
//                  given as key events (page.js queues each as its code, letter and text),
//                  turned into keys by web/places.h and pc/keypress.h, go to pc::pushkey, at
//                  the back end's wait.
//   the pads       window/pads.cpp: SDL's game controllers, and the page's Gamepad API
//                  (page.js, queued as the key events they stand for); pc/padkeys.h turns a
//                  press into the key, which goes to pc::pushkey at the back end's wait.
//   the machine    pc/machine.cpp: a game held in play comes back with a 'P' (pc::pushkey).
//   the tests      headless/headless.h: the headless machine's key script (headless::pushkey),
//                  in this same form, split by the same rule as the key buffer.
//   a replay       replay/tap.h: the tap answers the game's kbhit, getch and time from the
//                  recording, between the game and the machine; the machine's own keys then only
//                  stop the playback.
//   the computer   game/keyboard.cpp: above the seam, the computer player's keys answer the
//                  game's reads before the machine's, code by code as getch gives them.
//   the network    net/netgame.cpp: a hosted game's guest, whose arrows and W A S D come as
//                  Ruva's W A S D (and P), one at a time from a queue of their own; or, while no
//                  guest is seated, the computer steering Ruva. Either key goes to pc::pushkey at
//                  a read of the game's kbhit in play with none of the host's keys waiting (the
//                  machine's companion, pc/companion.h), so that the host's keys come first and a
//                  recording of a hosted game holds both as keys. The companion also takes the
//                  host's F9 (sending the guest away) out of pc::pushkey before the buffer.
// A new source enters at one of two places. One whose keys come from outside the game (a player
// at another keyboard, one on the network) gives whole keys of this form to pc::pushkey, on the
// game's thread (from a back end's wait), as the back ends do: its keys then pass the key
// buffer's rules and the tap records them like every other key. Only one that decides from the
// game's own state, as the computer does, answers the game's reads in game/keyboard.cpp: a
// recording holds none of its keys, because the game makes the same ones again in playback.
#pragma once

#include <cstdint>

namespace tavoline::pc {

// The bit that marks a key without a character; its low byte is then the scan code.
inline constexpr std::uint16_t EXTENDED = 0x100;

constexpr std::uint16_t extended(std::uint8_t scan) {
    return static_cast<std::uint16_t>(EXTENDED | scan);
}

// The PC's scan codes (scan code set 1, as the BIOS reports them) of the keys without a
// character.
inline constexpr std::uint8_t SCAN_F1 = 59; // F1..F10 are 59..68
inline constexpr std::uint8_t SCAN_HOME = 71;
inline constexpr std::uint8_t SCAN_UP = 72;
inline constexpr std::uint8_t SCAN_PGUP = 73;
inline constexpr std::uint8_t SCAN_LEFT = 75;
inline constexpr std::uint8_t SCAN_RIGHT = 77;
inline constexpr std::uint8_t SCAN_END = 79;
inline constexpr std::uint8_t SCAN_DOWN = 80;
inline constexpr std::uint8_t SCAN_PGDN = 81;
inline constexpr std::uint8_t SCAN_INS = 82;
inline constexpr std::uint8_t SCAN_DEL = 83;
inline constexpr std::uint8_t SCAN_F11 = 133;
inline constexpr std::uint8_t SCAN_F12 = 134;
inline constexpr std::uint8_t SCAN_SHIFTTAB = 15;
inline constexpr std::uint8_t SCAN_CTRLAT = 3; // Ctrl+@ (Ctrl+Space), whose character is 0
// Alt with a digit key, 1 to 9 and 0: 120 to 129.
inline constexpr std::uint8_t SCAN_ALT1 = 120;
// The letter keys by position, indexed from A: with Alt the BIOS reports only these.
inline constexpr std::uint8_t LETTER_SCAN[26] = {30, 48, 46, 32, 18, 33, 34, 35, 23,
                                                 36, 37, 38, 50, 49, 24, 25, 16, 19,
                                                 31, 20, 22, 47, 17, 45, 21, 44};
// A key that a back end cannot name (a terminal sequence it does not know): a code that no PC
// key has, so that it matches nothing the game looks for.
inline constexpr std::uint8_t SCAN_UNKNOWN = 255;

} // namespace tavoline::pc
