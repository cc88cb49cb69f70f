#include "platform/window/pads.h"

#include <algorithm>
#include <array>
#include <vector>

#include "platform/pc/backend.h"
#include "platform/pc/padkeys.h"

namespace tavoline::window {

namespace {

struct Pad {
    SDL_GameController *controller = nullptr;
    SDL_JoystickID id = -1;
    int x = 0; // the left stick, as last told
    int y = 0;
    bool leaning = false; // the stick is past half-way: it has steered
};

struct Pads {
    const pc::SdlLibrary *sdl = nullptr;
    std::vector<Pad> open; // in the order they came: the first steers Diroz, the second Ruva
};

Pads pads;

// A screen of blanks, for a press before the first picture.
const std::array<unsigned char, 4000> BLANK = [] {
    std::array<unsigned char, 4000> cells{};
    for (std::size_t i = 0; i < cells.size(); i += 2) {
        cells[i] = ' ';
        cells[i + 1] = 0x07;
    }
    return cells;
}();

int seatof(SDL_JoystickID id) {
    for (std::size_t i = 0; i < pads.open.size(); ++i) {
        if (pads.open[i].id == id) {
            return static_cast<int>(i);
        }
    }
    return -1;
}

bool press(pc::PadInput input, int seat, const unsigned char *cells) {
    const std::uint16_t key = pc::padkey(input, seat, cells != nullptr ? cells : BLANK.data());
    if (key == 0) {
        return false;
    }
    pc::pushkey(key);
    return true;
}

bool button(std::uint8_t which, pc::PadInput &input) {
    switch (which) {
    case SDL_CONTROLLER_BUTTON_DPAD_UP:
        input = pc::PadInput::up;
        return true;
    case SDL_CONTROLLER_BUTTON_DPAD_DOWN:
        input = pc::PadInput::down;
        return true;
    case SDL_CONTROLLER_BUTTON_DPAD_LEFT:
        input = pc::PadInput::left;
        return true;
    case SDL_CONTROLLER_BUTTON_DPAD_RIGHT:
        input = pc::PadInput::right;
        return true;
    case SDL_CONTROLLER_BUTTON_A:
        input = pc::PadInput::a;
        return true;
    case SDL_CONTROLLER_BUTTON_B:
        input = pc::PadInput::b;
        return true;
    case SDL_CONTROLLER_BUTTON_BACK:
        input = pc::PadInput::back;
        return true;
    case SDL_CONTROLLER_BUTTON_START:
        input = pc::PadInput::start;
        return true;
    default:
        return false;
    }
}

void add(int device) {
    if (pads.sdl->SDL_IsGameController(device) == SDL_FALSE) {
        return;
    }
    SDL_GameController *const controller = pads.sdl->SDL_GameControllerOpen(device);
    if (controller == nullptr) {
        return;
    }
    const SDL_JoystickID id =
        pads.sdl->SDL_JoystickInstanceID(pads.sdl->SDL_GameControllerGetJoystick(controller));
    if (seatof(id) >= 0) {
        pads.sdl->SDL_GameControllerClose(controller); // told of twice: open once
        return;
    }
    pads.open.push_back({.controller = controller, .id = id});
}

void remove(SDL_JoystickID id) {
    const int seat = seatof(id);
    if (seat < 0) {
        return;
    }
    pads.sdl->SDL_GameControllerClose(pads.open[static_cast<std::size_t>(seat)].controller);
    pads.open.erase(pads.open.begin() + seat);
}

// The left stick steers once as it leans past half-way, and again only after it has come back
// or leans another way.
bool stick(const SDL_ControllerAxisEvent &motion, const unsigned char *cells) {
    const int seat = seatof(motion.which);
    if (seat < 0) {
        return false;
    }
    Pad &pad = pads.open[static_cast<std::size_t>(seat)];
    pc::PadInput before = pc::PadInput::a;
    const bool leaned = pad.leaning && pc::stickway(pad.x, pad.y, before);
    if (motion.axis == SDL_CONTROLLER_AXIS_LEFTX) {
        pad.x = motion.value;
    } else if (motion.axis == SDL_CONTROLLER_AXIS_LEFTY) {
        pad.y = motion.value;
    } else {
        return false;
    }
    pc::PadInput way = pc::PadInput::a;
    pad.leaning = pc::stickway(pad.x, pad.y, way);
    if (!pad.leaning || (leaned && way == before)) {
        return false;
    }
    return press(way, seat, cells);
}

} // namespace

void startpads(const pc::SdlLibrary &sdl) {
    pads = {};
    if (sdl.SDL_InitSubSystem(SDL_INIT_GAMECONTROLLER) == 0) {
        pads.sdl = &sdl;
    }
}

void stoppads() {
    if (pads.sdl == nullptr) {
        return;
    }
    for (const Pad &pad : pads.open) {
        pads.sdl->SDL_GameControllerClose(pad.controller);
    }
    pads.sdl->SDL_QuitSubSystem(SDL_INIT_GAMECONTROLLER);
    pads = {};
}

bool padevent(const SDL_Event &event, const unsigned char *cells) {
    if (pads.sdl == nullptr) {
        return false;
    }
    switch (event.type) {
    case SDL_CONTROLLERDEVICEADDED:
        add(event.cdevice.which);
        return false;
    case SDL_CONTROLLERDEVICEREMOVED:
        remove(event.cdevice.which);
        return false;
    case SDL_CONTROLLERBUTTONDOWN: {
        pc::PadInput input = pc::PadInput::a;
        const int seat = seatof(event.cbutton.which);
        return seat >= 0 && button(event.cbutton.button, input) && press(input, seat, cells);
    }
    case SDL_CONTROLLERAXISMOTION:
        return stick(event.caxis, cells);
    default:
        return false;
    }
}

bool padsopen() {
    return !pads.open.empty();
}

} // namespace tavoline::window
