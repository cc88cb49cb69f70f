// A virtual X display of its own (Xvfb) with the real program's window on it: the window's
// pixels read back as the 80x25 cells they show, keys typed through the XTEST extension, the
// window closed as a window manager closes it. Every wait has a deadline; the program and the
// server are killed when this goes out of scope, whatever happened.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <sys/types.h>
#include <vector>

#include "platform/pc/fontfile.h"

namespace tavoline::testing {

// One cell as read from the pixels: the character whose glyph matches best, its colours (the
// PC's numbers; -1 for the foreground of a blank cell, which shows none).
struct ReadCell {
    unsigned char code = ' ';
    int fg = -1;
    int bg = -1;
};

using ReadScreen = std::vector<std::vector<ReadCell>>; // 25 rows of 80

class XScreen {
  public:
    // Starts the server and `program --window` with `arguments` on it; `environment` (NAME=value)
    // is added to the program's.
    XScreen(const std::string &program, const std::vector<std::string> &arguments,
            const std::vector<std::string> &environment = {});
    ~XScreen();
    XScreen(const XScreen &) = delete;
    XScreen &operator=(const XScreen &) = delete;

    // The program's window, mapped; false at the deadline (why in `error()`).
    bool waitforwindow(std::chrono::milliseconds deadline = std::chrono::seconds(15));
    // The cells the window shows now (only `rows`, when given; the others read blank); empty
    // when the window cannot be read.
    ReadScreen screen(const std::vector<int> &rows = {}) const;
    static std::string text(const ReadScreen &s, int c, int r, int n);
    bool waitfor(const std::function<bool(const ReadScreen &)> &done,
                 std::chrono::milliseconds deadline = std::chrono::seconds(15)) const;
    bool waitfortext(int c, int r, const std::string &text,
                     std::chrono::milliseconds deadline = std::chrono::seconds(15)) const;

    void key(const char *keysym) const;       // an X key name: "x", "space", "Escape"
    void close() const;                       // WM_DELETE_WINDOW, as a window manager sends it
    void destroy() const;                     // from outside, as `xdotool windowclose` does
    void resize(int width, int height) const; // as a window manager resizes it, at 0,0
    // Another window over the top left of the program's, then gone again: what lay under it
    // must be drawn again.
    void cover(std::chrono::milliseconds howlong) const;

    // How the program ended: the waitpid status, or -1 at the deadline.
    int waitforexit(std::chrono::milliseconds deadline = std::chrono::seconds(15));
    std::string stderrtext() const;
    std::string stdouttext() const;
    // Ends the X server under the program, as a crash or a closed session would; the screen
    // cannot be read or typed on after.
    void killserver();
    const std::string &error() const { return error_; }
    pid_t pid() const { return program_; }
    const std::string &displayname() const { return name_; } // ":N"
    std::chrono::steady_clock::time_point started() const { return started_; }
    void setpoll(std::chrono::milliseconds interval) { poll_ = interval; }

  private:
    void *display_ = nullptr;          // Display *
    mutable unsigned long window_ = 0; // found again by screen() when it went away
    pid_t server_ = -1;
    pid_t program_ = -1;
    std::string stderrpath_;
    std::string stdoutpath_;
    std::string statepath_;
    std::string name_;
    std::string error_;
    pc::Font font_;
    std::chrono::steady_clock::time_point started_;
    std::chrono::milliseconds poll_{50};
};

} // namespace tavoline::testing
