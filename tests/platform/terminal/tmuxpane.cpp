#include "tmuxpane.h"

#include <array>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <iterator>
#include <sstream>
#include <stdexcept>
#include <thread>
#include <unistd.h>

#include "platform/replay/endbox.h"

namespace tavoline::testing {

namespace {

// Collects standard output until end of file. The command's exit status is dropped, so a command
// that fails simply returns whatever it printed, often nothing; only a pipe that cannot be opened
// throws.
std::string run(const std::string &command) {
    FILE *pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) {
        throw std::runtime_error("cannot run: " + command);
    }
    std::string out;
    std::array<char, 4096> buffer{};
    while (const std::size_t n = std::fread(buffer.data(), 1, buffer.size(), pipe)) {
        out.append(buffer.data(), n);
    }
    pclose(pipe);
    return out;
}

// A file that does not exist reads as empty, which the polling for the exit status relies on.
std::string readfile(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

std::u32string fromutf8(const std::string &s) {
    std::u32string out;
    for (std::size_t i = 0; i < s.size();) {
        const auto b = static_cast<unsigned char>(s[i]);
        // The lead byte gives the sequence's length, and the mask below keeps its payload bits.
        // For E2 96 80, n is 3 and the mask 0x0F, leaving 2; adding six bits from each following
        // byte gives 0x2580.
        const std::size_t n = b < 0x80 ? 1 : b < 0xE0 ? 2 : b < 0xF0 ? 3 : 4;
        char32_t cp = n == 1 ? b : b & (0x3Fu >> (n - 1));
        // A sequence cut off by the end of the string yields the bits it has, without reading past
        // the end.
        for (std::size_t k = 1; k < n && i + k < s.size(); ++k) {
            cp = (cp << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3F);
        }
        out.push_back(cp);
        i += n;
    }
    return out;
}

std::string toutf8(const std::u32string &s) {
    std::string out;
    for (const char32_t cp : s) {
        if (cp < 0x80) {
            out.push_back(static_cast<char>(cp));
        } else if (cp < 0x800) {
            out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
            out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
        } else if (cp < 0x10000) {
            out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
            out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
        } else {
            out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
            out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
        }
    }
    return out;
}

} // namespace

TmuxPane::TmuxPane(const std::string &arguments, int cols, int rows, const std::string &environment,
                   const std::string &launcher) {
    char dirtemplate[] = "/tmp/tavoline-e2e-XXXXXX";
    if (mkdtemp(dirtemplate) == nullptr) {
        throw std::runtime_error("cannot make a temporary directory");
    }
    dir_ = dirtemplate;
    // A server of its own, its socket in the pane's directory: tmux leaves its socket behind when
    // the server ends, and the directory goes with the pane.
    socket_ = dir_ + "/tmux";
    std::string env = environment;
    for (std::size_t at = env.find("{dir}"); at != std::string::npos; at = env.find("{dir}")) {
        env.replace(at, 5, dir_);
    }
    // The program runs in a shell of its own (for its pid) from a script that waits until the
    // pane has its final size.
    std::ofstream script(dir_ + "/run.sh");
    script << "echo $$ > " << dir_ << "/shell\n"
           << "while [ ! -e " << dir_
           << "/go ]; do sleep 0.02; done\n"
           // Trapped, not ignored: the program gets Ctrl+C (and the hang-up of a closed pane) and
           // the script still writes the status.
           << "trap : INT QUIT HUP\n"
           // The signals that dump core end the program all the same, without leaving a core.
           << "ulimit -c 0\n"
           << "export TERM=xterm-256color LANG=C.UTF-8 LC_ALL=C.UTF-8\n"
           // The best score of each run stays in its own directory, away from the account's.
           << "export XDG_STATE_HOME=" << dir_ << "/state\n"
           << "stty -a > " << dir_ << "/before\n"
           << "grep ^flags /proc/$$/fdinfo/0 > " << dir_ << "/flagsbefore\n"
           << "sh -c 'echo $$ > " << dir_ << "/pid; exec env " << env << " " << launcher
           << (launcher.empty() ? "" : " ") << TAVOLINE_BINARY << " " << arguments << "' 2> "
           << dir_ << "/stderr\n"
           << "echo $? > " << dir_ << "/status.tmp\n"
           << "stty -a > " << dir_ << "/after\n"
           << "grep ^flags /proc/$$/fdinfo/0 > " << dir_ << "/flagsafter\n"
           << "mv " << dir_ << "/status.tmp " << dir_
           << "/status\n"
           // The pane stays for a look at the screen, while it is there.
           << "[ -t 0 ] && exec sleep 600\n";
    script.close();
    tmux("new-session -d -x " + std::to_string(cols) + " -y " + std::to_string(rows) +
         " -s main 'sh " + dir_ + "/run.sh' \\; set -g status off \\; set -g window-size manual");
    std::ofstream(dir_ + "/go").close();
}

namespace {

// Gone, or a zombie that only its parent's end will take away. Read with read(2): the process
// can end between the open and the read, which then fails with ESRCH, and a stream's buffer read
// through an iterator throws on that where a read's error is simply the end.
bool running(int pid) {
    const int fd = open(("/proc/" + std::to_string(pid) + "/stat").c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return false;
    }
    std::string text;
    std::array<char, 512> buffer{};
    for (ssize_t n = 0; (n = read(fd, buffer.data(), buffer.size())) > 0;) {
        text.append(buffer.data(), static_cast<std::size_t>(n));
    }
    close(fd);
    const std::size_t state = text.rfind(") ");
    return state != std::string::npos && state + 2 < text.size() && text[state + 2] != 'Z';
}

} // namespace

// The pane's shell traps the hang-up of kill-server and still writes the program's status and the
// terminal's modes once the program has ended: the directory is removed once the shell has written
// its last file or is gone, or a file written meanwhile would keep the directory in /tmp.
TmuxPane::~TmuxPane() {
    int shell = std::atoi(tmux("display-message -p -t main '#{pane_pid}'").c_str());
    if (shell <= 0) {
        shell = std::atoi(file("shell").c_str());
    }
    tmux("kill-server");
    const auto start = std::chrono::steady_clock::now();
    bool killed = false;
    while (shell > 0 && running(shell) && !std::ifstream(dir_ + "/status")) {
        const auto waited = std::chrono::steady_clock::now() - start;
        if (waited > std::chrono::seconds(6)) {
            break;
        }
        if (waited > std::chrono::seconds(3) && !killed) {
            signal(SIGKILL);
            kill(shell, SIGKILL);
            killed = true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    run("rm -rf '" + dir_ + "'");
}

std::string TmuxPane::tmux(const std::string &command) const {
    return run("tmux -S " + socket_ + " -f /dev/null " + command + " 2>/dev/null");
}

std::string TmuxPane::styledscreen() const {
    return tmux("capture-pane -p -e -N -t main");
}

std::vector<std::u32string> TmuxPane::screen() const {
    std::vector<std::u32string> rows;
    std::istringstream text(tmux("capture-pane -p -N -t main"));
    for (std::string line; std::getline(text, line);) {
        rows.push_back(fromutf8(line));
    }
    return rows;
}

std::string TmuxPane::endboxover(const std::vector<std::u32string> &shown,
                                 const std::vector<std::u32string> &under) {
    // The box's constants count from 1, the cells here from 0. ENDBOX_RIGHT is used unchanged
    // below because the box's last column counted from 1 is the first column after it counted from
    // 0.
    const int boxleft = replay::ENDBOX_LEFT - 1;
    const int boxtop = replay::ENDBOX_TOP - 1;
    const int boxbottom = replay::ENDBOX_BOTTOM - 1;
    // Row by row as 80 cells: how the terminal was told to blank a row's end is not compared.
    const auto row = [&](const std::vector<std::u32string> &s, int y) {
        if (y < boxtop || y > boxbottom) {
            return cells(s, 0, y, 80);
        }
        // The bar marks in the failure message where the box was cut out.
        return cells(s, 0, y, boxleft) + "|" +
               cells(s, replay::ENDBOX_RIGHT, y, 80 - replay::ENDBOX_RIGHT);
    };
    std::string differ;
    if (cells(shown, boxleft + 2, boxtop + 1, replay::ENDBOX_COLS - 4) != replay::ENDBOX_TEXT) {
        differ = "\nno box saying '" + std::string(replay::ENDBOX_TEXT) + "'";
    }
    for (int r = 0; r < 25; ++r) {
        if (row(shown, r) != row(under, r)) {
            differ += "\nrow " + std::to_string(r) + " recorded: '" + row(under, r) +
                      "'\n       shown: '" + row(shown, r) + "'";
        }
    }
    return differ;
}

std::string TmuxPane::cells(const std::vector<std::u32string> &screen, int c, int r, int n) {
    if (r < 0 || r >= static_cast<int>(screen.size())) {
        return "";
    }
    std::u32string row = screen[static_cast<std::size_t>(r)];
    // Pads with blanks so that substr gets its full width: asking for 5 cells from column 8 of a
    // 10-cell row gives 2 cells and 3 spaces.
    row.resize(std::max<std::size_t>(row.size(), static_cast<std::size_t>(c + n)), U' ');
    return toutf8(row.substr(static_cast<std::size_t>(c), static_cast<std::size_t>(n)));
}

std::string TmuxPane::cells(int c, int r, int n) const {
    return cells(screen(), c, r, n);
}

bool TmuxPane::waitfor(const std::function<bool(const std::vector<std::u32string> &)> &done,
                       std::chrono::milliseconds deadline) const {
    const auto end = std::chrono::steady_clock::now() + deadline;
    // The deadline is checked between polls, so a slow capture may overrun it, and a deadline of
    // zero never looks at the screen.
    while (std::chrono::steady_clock::now() < end) {
        if (done(screen())) {
            return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
}

bool TmuxPane::waitfortext(int c, int r, const std::string &text,
                           std::chrono::milliseconds deadline) const {
    // Counts code points, not bytes: two half blocks are six bytes of UTF-8 but two cells.
    const int n = static_cast<int>(fromutf8(text).size());
    return waitfor([&](const auto &s) { return cells(s, c, r, n) == text; }, deadline);
}

void TmuxPane::sendkeys(const std::string &tmuxkeys) const {
    // The keys pass through a shell as they are, so any quoting is up to the caller.
    tmux("send-keys -t main " + tmuxkeys);
}

void TmuxPane::paste(const std::string &text) const {
    const std::string name = path("paste");
    // Going through a file spares the text any shell quoting. The temporary stream closes at the
    // end of this statement, so the file is complete before tmux loads it.
    std::ofstream(name, std::ios::binary) << text;
    tmux("load-buffer -b paste " + name + " \\; paste-buffer -d -b paste -t main");
}

void TmuxPane::close() const {
    tmux("kill-session -t main");
}

void TmuxPane::resize(int cols, int rows) const {
    tmux("resize-window -t main -x " + std::to_string(cols) + " -y " + std::to_string(rows));
}

void TmuxPane::signal(const char *name) const {
    run("kill -" + std::string(name) + " " + file("pid") + " 2>/dev/null");
}

void TmuxPane::signal(int sig) const {
    const int pid = std::atoi(file("pid").c_str());
    // An absent pid file reads as 0, and kill with 0 would signal the test's own process group.
    if (pid > 0) {
        kill(pid, sig);
    }
}

bool TmuxPane::alternatescreen() const {
    // Looks only at the first character; empty output, as from a server that has gone, counts as
    // false.
    return tmux("display-message -p -t main '#{alternate_on}'").rfind('1', 0) == 0;
}

bool TmuxPane::cursorvisible() const {
    return tmux("display-message -p -t main '#{cursor_flag}'").rfind('1', 0) == 0;
}

int TmuxPane::waitforexit(std::chrono::milliseconds deadline) const {
    const auto end = std::chrono::steady_clock::now() + deadline;
    while (std::chrono::steady_clock::now() < end) {
        const std::string status = file("status");
        if (!status.empty()) {
            // This is the shell's view of the status: a program run without a launcher and ended
            // by SIGTERM gives 128 + 15 = 143.
            return std::atoi(status.c_str());
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return -1;
}

std::string TmuxPane::file(const char *name) const {
    std::string text = readfile(path(name));
    // Strips the final newlines that echo and stty leave, so values compare directly; newlines
    // within the text stay.
    while (!text.empty() && text.back() == '\n') {
        text.pop_back();
    }
    return text;
}

std::string TmuxPane::path(const char *name) const {
    return dir_ + "/" + name;
}
std::string TmuxPane::sttybefore() const {
    return file("before");
}
std::string TmuxPane::sttyafter() const {
    return file("after");
}
std::string TmuxPane::flagsbefore() const {
    return file("flagsbefore");
}
std::string TmuxPane::flagsafter() const {
    return file("flagsafter");
}
std::string TmuxPane::stderrtext() const {
    return file("stderr");
}

} // namespace tavoline::testing
