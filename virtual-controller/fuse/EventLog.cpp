/*
 * Turns bytes into hex text and writes text lines to a log descriptor, which is either standard
 * error or a file that LineLog opened and closes itself.
 */
#include "EventLog.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace ravavu::vc {

std::string Hex(const std::uint8_t* data, std::size_t size) {
    static const char kDigits[] = "0123456789ABCDEF";
    std::string text;
    text.reserve(size * 2);
    for (std::size_t i = 0; i < size; ++i) {
        // High nibble first: byte 0x3A gives '3' and then 'A'.
        text.push_back(kDigits[data[i] >> 4]);
        text.push_back(kDigits[data[i] & 0x0F]);
    }
    return text;
}

LineLog::~LineLog() {
    // Standard error is borrowed, so only a descriptor from open is closed.
    if (owned_) close(fd_);
}

std::string LineLog::Open(const std::string& path) {
    if (path.empty()) return {};
    if (path == "-") {
        fd_ = STDERR_FILENO;
        return {};
    }
    fd_ = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_APPEND | O_CLOEXEC, 0644);
    if (fd_ < 0) return "cannot open " + path + ": " + std::strerror(errno);
    owned_ = true;
    return {};
}

void LineLog::Line(const std::string& text) {
    if (fd_ < 0) return;
    const std::string line = text + "\n";
    // The lock keeps the writes of one line from mixing with another thread's.
    std::lock_guard<std::mutex> lock(mutex_);
    std::size_t done = 0;
    while (done < line.size()) {
        const ssize_t n = write(fd_, line.data() + done, line.size() - done);
        if (n < 0 && errno == EINTR) continue;
        // A failed or zero-length write drops the rest of the line.
        if (n <= 0) return;
        done += static_cast<std::size_t>(n);
    }
}

}  // namespace ravavu::vc
