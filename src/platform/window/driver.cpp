#include "platform/window/driver.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <string_view>

namespace tavoline::window {

namespace {

// SDL's video drivers that show nothing on any screen: taken only when asked for by name
// (SDL_VIDEODRIVER), as the tests do, never as SDL's fallback for a display that cannot be
// opened, which would play an unseen game.
constexpr std::string_view UNSEEN_DRIVERS[] = {"offscreen", "dummy", "evdev"};

// The displays that the environment names, as the message for a window that cannot be opened
// says them: ":0 (DISPLAY)", and "or wayland-0 (WAYLAND_DISPLAY)".
std::string nameddisplays() {
    std::string out;
    for (const char *name : {"DISPLAY", "WAYLAND_DISPLAY"}) {
        const char *const value = std::getenv(name);
        if (value != nullptr && *value != 0) {
            out += (out.empty() ? "" : " or ") + printable(value) + " (" + name + ")";
        }
    }
    return out;
}

// SDL's video drivers for the displays that the environment names, in SDL's own order; SDL
// tries no other (SDL_VIDEODRIVER, when set, still has the last word).
std::string displaydrivers() {
    const char *const x11 = std::getenv("DISPLAY");
    const char *const wayland = std::getenv("WAYLAND_DISPLAY");
    std::string out = x11 != nullptr && *x11 != 0 ? "x11" : "";
    if (wayland != nullptr && *wayland != 0) {
        out += out.empty() ? "wayland" : ",wayland";
    }
    return out;
}

// True when SDL_VIDEODRIVER names `driver` (a list, split by commas, as SDL reads it).
bool askedfor(std::string_view driver) {
    const char *const asked = std::getenv("SDL_VIDEODRIVER");
    std::string_view list = asked != nullptr ? asked : "";
    while (!list.empty()) {
        const std::size_t comma = std::min(list.find(','), list.size());
        const std::string_view name = list.substr(0, comma);
        if (name.size() == driver.size() &&
            std::equal(name.begin(), name.end(), driver.begin(), [](char a, char b) {
                return std::tolower(static_cast<unsigned char>(a)) ==
                       std::tolower(static_cast<unsigned char>(b));
            })) {
            return true;
        }
        list.remove_prefix(std::min(comma + 1, list.size()));
    }
    return false;
}

bool unseen(std::string_view driver) {
    return std::find(std::begin(UNSEEN_DRIVERS), std::end(UNSEEN_DRIVERS), driver) !=
           std::end(UNSEEN_DRIVERS);
}

} // namespace

bool hasdisplay() {
    const char *x11 = std::getenv("DISPLAY");
    const char *wayland = std::getenv("WAYLAND_DISPLAY");
    return (x11 != nullptr && *x11 != 0) || (wayland != nullptr && *wayland != 0);
}

bool opendriver(const pc::SdlLibrary &sdl, std::string &why) {
    const std::string drivers = displaydrivers();
    sdl.SDL_SetHint(SDL_HINT_VIDEODRIVER, drivers.c_str());
    const char *const asked = std::getenv("SDL_VIDEODRIVER");
    const bool chosen = asked != nullptr && *asked != 0;
    if (sdl.SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
        why = chosen ? std::string("no window can be opened: ") + sdl.SDL_GetError()
                     : "cannot open the display " + nameddisplays();
        return false;
    }
    const char *const current = sdl.SDL_GetCurrentVideoDriver();
    const std::string_view driver = current != nullptr ? current : "";
    if (unseen(driver) && !askedfor(driver)) {
        sdl.SDL_QuitSubSystem(SDL_INIT_VIDEO);
        why = "cannot open the display " + nameddisplays();
        return false;
    }
    return true;
}

std::string printable(const char *text) {
    std::string out(text);
    for (char &c : out) {
        if (std::iscntrl(static_cast<unsigned char>(c)) != 0) {
            c = '?';
        }
    }
    return out;
}

} // namespace tavoline::window
