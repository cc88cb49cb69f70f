// SDL2, loaded when it is first needed rather than at start: the first screen never waits for
// its fifty-odd libraries, and a program that makes no sound never loads them. Only SDL's
// headers are used at build time, for its types; the functions are looked up by name.
#pragma once

#include <SDL.h>

namespace tavoline::pc {

// The functions of SDL that the platform calls. A back end that needs more adds them here.
#define TAVOLINE_SDL_FUNCTIONS(X)                                                                  \
    X(SDL_SetHint)                                                                                 \
    X(SDL_GetError)                                                                                \
    X(SDL_InitSubSystem)                                                                           \
    X(SDL_QuitSubSystem)                                                                           \
    X(SDL_Quit)                                                                                    \
    X(SDL_TLSCleanup)                                                                              \
    X(SDL_OpenAudioDevice)                                                                         \
    X(SDL_PauseAudioDevice)                                                                        \
    X(SDL_CloseAudioDevice)                                                                        \
    X(SDL_GetDisplayUsableBounds)                                                                  \
    X(SDL_CreateWindow)                                                                            \
    X(SDL_DestroyWindow)                                                                           \
    X(SDL_GetWindowFlags)                                                                          \
    X(SDL_SetWindowFullscreen)                                                                     \
    X(SDL_ShowCursor)                                                                              \
    X(SDL_GetCurrentVideoDriver)                                                                   \
    X(SDL_GetWindowSurface)                                                                        \
    X(SDL_GetWindowSize)                                                                           \
    X(SDL_EventState)                                                                              \
    X(SDL_UpdateWindowSurfaceRects)                                                                \
    X(SDL_CreateRGBSurfaceWithFormat)                                                              \
    X(SDL_FreeSurface)                                                                             \
    X(SDL_UpperBlit)                                                                               \
    X(SDL_PumpEvents)                                                                              \
    X(SDL_PeepEvents)                                                                              \
    X(SDL_PushEvent)                                                                               \
    X(SDL_WaitEventTimeout)                                                                        \
    X(SDL_StartTextInput)                                                                          \
    X(SDL_SetWindowTitle)                                                                          \
    X(SDL_IsGameController)                                                                        \
    X(SDL_GameControllerOpen)                                                                      \
    X(SDL_GameControllerClose)                                                                     \
    X(SDL_GameControllerGetJoystick)                                                               \
    X(SDL_JoystickInstanceID)

struct SdlLibrary {
// NOLINTNEXTLINE(bugprone-macro-parentheses): a declaration, where a name cannot be parenthesised
#define TAVOLINE_SDL_POINTER(name) decltype(&::name) name = nullptr;
    TAVOLINE_SDL_FUNCTIONS(TAVOLINE_SDL_POINTER)
#undef TAVOLINE_SDL_POINTER
};

// The library with every function found, loaded on the first call (from any thread, once);
// nullptr when SDL2 is not on the machine or lacks one of them. `why` says what was missing.
const SdlLibrary *sdl(const char **why = nullptr);

// A function of the loaded library that the list above cannot name, because SDL declares it in
// a header that brings in a window system's own (SDL_syswm.h and Xlib's): looked up by `name`;
// nullptr when SDL2 is not loaded or lacks it.
void *sdlfunction(const char *name);

} // namespace tavoline::pc
