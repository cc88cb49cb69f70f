// A real terminal for the real program: a tmux server of its own on a private socket, one pane of
// a given size running tavoline through a small script that records the terminal settings
// before and after, and the exit status. Every wait has a deadline; the server is killed when
// the pane goes out of scope, whatever happened.
#pragma once

#include <chrono>
#include <functional>
#include <string>
#include <vector>

namespace tavoline::testing {

class TmuxPane {
  public:
    // `environment`: extra NAME=value words for the program (TERM is set by the pane); "{dir}"
    // in them stands for the pane's own directory. `launcher`: words that run the program (as
    // another user, say), or none.
    TmuxPane(const std::string &arguments, int cols = 80, int rows = 25,
             const std::string &environment = "SDL_AUDIODRIVER=dummy",
             const std::string &launcher = "");
    ~TmuxPane();
    TmuxPane(const TmuxPane &) = delete;
    TmuxPane &operator=(const TmuxPane &) = delete;

    // The pane's text, one UTF-32 string of `cols` cells per row.
    std::vector<std::u32string> screen() const;
    // The pane's text with its colours and attributes, as tmux's escape sequences.
    std::string styledscreen() const;
    // `n` cells of row `r` from column `c` (0-based), as UTF-8.
    std::string cells(int c, int r, int n) const;
    static std::string cells(const std::vector<std::u32string> &screen, int c, int r, int n);
    // "" when `shown` is `under` with a replay's end box over it, the box saying that the
    // recording has ended; otherwise the rows that differ, as 80 cells each, the box's cut out.
    static std::string endboxover(const std::vector<std::u32string> &shown,
                                  const std::vector<std::u32string> &under);

    // Polls the screen until `done` holds; false at the deadline.
    bool waitfor(const std::function<bool(const std::vector<std::u32string> &)> &done,
                 std::chrono::milliseconds deadline = std::chrono::seconds(15)) const;
    bool waitfortext(int c, int r, const std::string &text,
                     std::chrono::milliseconds deadline = std::chrono::seconds(15)) const;

    void sendkeys(const std::string &tmuxkeys) const; // tmux key names, e.g. "Escape", "Space"
    void paste(const std::string &text) const;        // typed into the pane as one paste
    void resize(int cols, int rows) const;
    void close() const;                  // the terminal goes away, as when its window is closed
    void signal(const char *name) const; // sends a signal to the program
    void signal(int sig) const;

    // What the program left the terminal in: the alternate screen, the cursor's visibility.
    bool alternatescreen() const;
    bool cursorvisible() const;

    // Once the program has ended: its exit status, or -1 at the deadline.
    int waitforexit(std::chrono::milliseconds deadline = std::chrono::seconds(15)) const;
    std::string sttybefore() const;
    std::string sttyafter() const;
    // The flags of the shell's own descriptor for the terminal, before and after.
    std::string flagsbefore() const;
    std::string flagsafter() const;
    std::string stderrtext() const;
    std::string file(const char *name) const; // a file in the pane's own directory
    std::string path(const char *name) const;

  private:
    std::string tmux(const std::string &command) const;
    std::string socket_;
    std::string dir_;
};

} // namespace tavoline::testing
