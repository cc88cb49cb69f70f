// The window's pads, with SDL's virtual joystick as a game controller (no device needed): a pad
// plugged in is opened, its A is Space, its d-pad and stick steer, a second pad's d-pad is
// Ruva's, and a pad pulled out is closed; events of a controller never opened push nothing.
#include "platform/window/pads.h"

#include <array>
#include <cstdlib>
#include <gtest/gtest.h>
#include <vector>

#include "platform/pc/backend.h"
#include "platform/pc/keys.h"
#include "platform/platform.h"

namespace tavoline::window {
namespace {

using AttachVirtual = int (*)(SDL_JoystickType, int, int, int);
using DetachVirtual = int (*)(int);
using JoystickOpen = SDL_Joystick *(*)(int);
using JoystickClose = void (*)(SDL_Joystick *);
using SetButton = int (*)(SDL_Joystick *, int, Uint8);
using SetAxis = int (*)(SDL_Joystick *, int, Sint16);

void noshow(const unsigned char *, int, int, bool) {}
bool nowait(pc::Clock::time_point, bool) {
    return false;
}
void nostop() {}

class PadsTest : public ::testing::Test {
  protected:
    void SetUp() override {
        setenv("SDL_JOYSTICK_HIDAPI", "0", 1); // the machine's own devices stay out of it
        sdl = pc::sdl();
        if (sdl == nullptr) {
            GTEST_SKIP() << "SDL2 is not on this machine";
        }
        attach = reinterpret_cast<AttachVirtual>(pc::sdlfunction("SDL_JoystickAttachVirtual"));
        detach = reinterpret_cast<DetachVirtual>(pc::sdlfunction("SDL_JoystickDetachVirtual"));
        open = reinterpret_cast<JoystickOpen>(pc::sdlfunction("SDL_JoystickOpen"));
        close = reinterpret_cast<JoystickClose>(pc::sdlfunction("SDL_JoystickClose"));
        button = reinterpret_cast<SetButton>(pc::sdlfunction("SDL_JoystickSetVirtualButton"));
        axis = reinterpret_cast<SetAxis>(pc::sdlfunction("SDL_JoystickSetVirtualAxis"));
        ASSERT_TRUE(attach && detach && open && close && button && axis) << "SDL before 2.0.14";
        pc::start(pc::Backend{.show = noshow, .wait = nowait, .stop = nostop}, 0);
        startpads(*sdl);
        for (std::size_t i = 0; i < cells.size(); i += 2) {
            cells[i] = ' ';
            cells[i + 1] = 0x07;
        }
    }
    void TearDown() override {
        if (sdl == nullptr) {
            return;
        }
        for (SDL_Joystick *j : joysticks) {
            close(j);
        }
        unplug();
        stoppads();
        while (kbhit() != 0) {
            getch();
        }
    }

    // A virtual game controller plugged in, and its joystick to set its buttons and axes.
    SDL_Joystick *plug() {
        const int device = attach(SDL_JOYSTICK_TYPE_GAMECONTROLLER, SDL_CONTROLLER_AXIS_MAX,
                                  SDL_CONTROLLER_BUTTON_MAX, 0);
        EXPECT_GE(device, 0) << sdl->SDL_GetError();
        devices.push_back(device);
        SDL_Joystick *const joystick = open(device);
        joysticks.push_back(joystick);
        pump();
        return joystick;
    }

    // Every virtual pad pulled out, the last first: a device's number is its place in SDL's list.
    void unplug() {
        for (auto d = devices.rbegin(); d != devices.rend(); ++d) {
            detach(*d);
        }
        devices.clear();
    }

    // SDL's events read and handed to the pads, as the window's wait does; the keys they pushed.
    std::vector<int> pump() {
        sdl->SDL_PumpEvents();
        SDL_Event event;
        while (sdl->SDL_PeepEvents(&event, 1, SDL_GETEVENT, SDL_FIRSTEVENT, SDL_LASTEVENT) > 0) {
            padevent(event, cells.data());
        }
        std::vector<int> keys;
        while (kbhit() != 0) {
            keys.push_back(getch());
        }
        return keys;
    }

    // A press and its release.
    std::vector<int> press(SDL_Joystick *joystick, int which) {
        button(joystick, which, 1);
        std::vector<int> keys = pump();
        button(joystick, which, 0);
        const std::vector<int> after = pump();
        keys.insert(keys.end(), after.begin(), after.end());
        return keys;
    }

    const pc::SdlLibrary *sdl = nullptr;
    AttachVirtual attach = nullptr;
    DetachVirtual detach = nullptr;
    JoystickOpen open = nullptr;
    JoystickClose close = nullptr;
    SetButton button = nullptr;
    SetAxis axis = nullptr;
    std::vector<int> devices;
    std::vector<SDL_Joystick *> joysticks;
    std::array<unsigned char, 4000> cells{};
};

TEST_F(PadsTest, APadPluggedInPlays) {
    EXPECT_FALSE(padsopen());
    SDL_Joystick *const pad = plug();
    ASSERT_TRUE(padsopen());
    EXPECT_EQ(press(pad, SDL_CONTROLLER_BUTTON_A), std::vector<int>{' '});
    EXPECT_EQ(press(pad, SDL_CONTROLLER_BUTTON_START), std::vector<int>{'p'});
    EXPECT_EQ(press(pad, SDL_CONTROLLER_BUTTON_B), std::vector<int>{27});
    EXPECT_EQ(press(pad, SDL_CONTROLLER_BUTTON_DPAD_UP), (std::vector<int>{0, pc::SCAN_UP}));
    // The stick steers once as it leans past half-way, not again while it stays there.
    axis(pad, SDL_CONTROLLER_AXIS_LEFTX, -30000);
    EXPECT_EQ(pump(), (std::vector<int>{0, pc::SCAN_LEFT}));
    axis(pad, SDL_CONTROLLER_AXIS_LEFTX, -31000);
    EXPECT_EQ(pump(), std::vector<int>{});
    axis(pad, SDL_CONTROLLER_AXIS_LEFTX, 0);
    EXPECT_EQ(pump(), std::vector<int>{});
}

TEST_F(PadsTest, TheSecondPadSteersRuvaAndAPadPulledOutIsClosed) {
    plug();
    SDL_Joystick *const second = plug();
    EXPECT_EQ(press(second, SDL_CONTROLLER_BUTTON_DPAD_UP), std::vector<int>{'w'});
    EXPECT_EQ(press(second, SDL_CONTROLLER_BUTTON_DPAD_RIGHT), std::vector<int>{'d'});
    for (SDL_Joystick *j : joysticks) {
        close(j);
    }
    joysticks.clear();
    unplug();
    pump();
    EXPECT_FALSE(padsopen());
}

} // namespace
} // namespace tavoline::window
