/*
 * Reads newline-ended commands from a FIFO on a background thread, hands each non-blank one to the
 * handler and logs the result. Start reuses or creates the FIFO, opens it and launches Run. Stop
 * wakes Run through an eventfd, joins it, closes both descriptors and removes the FIFO if Start
 * created it. The handler and the logger run on the reading thread.
 */
#include "ControlChannel.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace ravavu::vc {

ControlChannel::ControlChannel(Handler handler, Logger log)
    : handler_(std::move(handler)), log_(std::move(log)) {}

ControlChannel::~ControlChannel() { Stop(); }

std::string ControlChannel::Start(const std::string& path) {
    struct stat st;
    // An existing path is used only if it is a FIFO. A missing one is made owner-only and marked
    // as created, so that Stop removes it.
    if (stat(path.c_str(), &st) == 0) {
        if (!S_ISFIFO(st.st_mode)) return path + " exists and is no FIFO";
    } else {
        if (mkfifo(path.c_str(), 0600) != 0) {
            return "cannot create " + path + ": " + std::strerror(errno);
        }
        created_ = true;
    }
    // Read and write: the FIFO then never reports end-of-file between two writers.
    fd_ = open(path.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
    if (fd_ < 0) return "cannot open " + path + ": " + std::strerror(errno);
    path_ = path;
    stop_ = eventfd(0, EFD_CLOEXEC);
    thread_ = std::thread([this] { Run(); });
    return {};
}

void ControlChannel::Stop() {
    if (fd_ < 0) return;
    const std::uint64_t one = 1;
    // Any nonzero count makes the eventfd readable, which ends Run's poll before the descriptors
    // are closed.
    if (write(stop_, &one, sizeof one) < 0) {
        // Cannot fail for one write to a fresh eventfd.
    }
    if (thread_.joinable()) thread_.join();
    close(fd_);
    close(stop_);
    fd_ = stop_ = -1;
    if (created_) unlink(path_.c_str());
}

void ControlChannel::Run() {
    std::string pending;
    char buffer[4096];
    for (;;) {
        pollfd fds[2] = {{fd_, POLLIN, 0}, {stop_, POLLIN, 0}};
        if (poll(fds, 2, -1) < 0) {
            if (errno == EINTR) continue;
            return;
        }
        if (fds[1].revents != 0) return;
        const ssize_t n = read(fd_, buffer, sizeof buffer);
        if (n <= 0) continue;
        pending.append(buffer, static_cast<std::size_t>(n));
        // Bytes after the last newline wait in pending: reads of "unpl" and then "ug\r\n" yield
        // one line, "unplug".
        for (auto end = pending.find('\n'); end != std::string::npos; end = pending.find('\n')) {
            std::string line = pending.substr(0, end);
            pending.erase(0, end + 1);
            if (!line.empty() && line.back() == '\r') line.pop_back();
            if (line.find_first_not_of(" \t") == std::string::npos) continue;
            const std::string why = handler_(line);
            log_(why.empty() ? "control " + line : "control-error " + line + ": " + why);
        }
    }
}

}  // namespace ravavu::vc
