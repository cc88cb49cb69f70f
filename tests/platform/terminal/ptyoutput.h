// What a program writes on a pseudo-terminal, read from its other side by a thread of the test's
// own, for the tests that drive the terminal back end in-process.
#pragma once

#include <atomic>
#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <unistd.h>

namespace tavoline::testing {

class PtyOutput {
  public:
    // Reads `master` until it ends or the object goes away (the slave side must be closed).
    explicit PtyOutput(int master) : reader_([this, master] { read(master); }) {}
    ~PtyOutput() {
        done_.store(true);
        if (reader_.joinable()) {
            reader_.join();
        }
    }
    PtyOutput(const PtyOutput &) = delete;
    PtyOutput &operator=(const PtyOutput &) = delete;

    // True once `what` has come after byte `from`; false after 10 s.
    bool waitfor(const std::string &what, std::size_t from = 0) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (std::chrono::steady_clock::now() < end) {
            if (has(what, from)) {
                return true;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return false;
    }
    bool has(const std::string &what, std::size_t from = 0) {
        const std::lock_guard lock(mutex_);
        return text_.find(what, from) != std::string::npos;
    }
    std::size_t size() {
        const std::lock_guard lock(mutex_);
        return text_.size();
    }
    std::string text() {
        const std::lock_guard lock(mutex_);
        return text_;
    }

  private:
    void read(int master) {
        char buffer[4096];
        for (;;) {
            const ssize_t n = ::read(master, buffer, sizeof buffer);
            if (n <= 0 || done_.load()) {
                return;
            }
            const std::lock_guard lock(mutex_);
            text_.append(buffer, static_cast<std::size_t>(n));
        }
    }

    std::mutex mutex_;
    std::string text_;
    std::atomic<bool> done_{false};
    std::thread reader_;
};

} // namespace tavoline::testing
