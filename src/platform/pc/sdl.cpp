#include "platform/pc/sdl.h"

#include <dlfcn.h>
#include <mutex>

namespace tavoline::pc {

namespace {

// The shared library's name as Debian's libsdl2-2.0-0 and every other distribution ship it.
constexpr const char *SDL_LIBRARY_NAME = "libSDL2-2.0.so.0";

struct Loaded {
    SdlLibrary library;
    void *handle = nullptr;
    bool ok = false;
    const char *why = nullptr;
};

Loaded &load() {
    static std::once_flag once;
    static Loaded loaded;
    std::call_once(once, [] {
        void *const handle = dlopen(SDL_LIBRARY_NAME, RTLD_NOW | RTLD_LOCAL);
        loaded.handle = handle;
        if (handle == nullptr) {
            loaded.why = dlerror();
            return;
        }
        bool complete = true;
#define TAVOLINE_SDL_LOOKUP(name)                                                                  \
    loaded.library.name = reinterpret_cast<decltype(&::name)>(dlsym(handle, #name));               \
    complete = complete && loaded.library.name != nullptr;
        TAVOLINE_SDL_FUNCTIONS(TAVOLINE_SDL_LOOKUP)
#undef TAVOLINE_SDL_LOOKUP
        if (!complete) {
            loaded.why = "the SDL2 library lacks a function the game needs";
            return; // the handle stays open: a library is never unloaded while a thread may run in
                    // it
        }
        loaded.ok = true;
    });
    return loaded;
}

} // namespace

const SdlLibrary *sdl(const char **why) {
    Loaded &loaded = load();
    if (why != nullptr) {
        *why = loaded.why;
    }
    return loaded.ok ? &loaded.library : nullptr;
}

void *sdlfunction(const char *name) {
    const Loaded &loaded = load();
    return loaded.ok ? dlsym(loaded.handle, name) : nullptr;
}

} // namespace tavoline::pc
