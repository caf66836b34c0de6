// Line logs for people and tests: the event log (everything that happens, one keyword per
// line) and the host-frame log (every frame the host wrote, in hex).
//
// Thread-safety: Line may be called from any thread; each line is written with one write(2)
// to a file opened for appending, so readers never see half a line.
#pragma once

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>

namespace ravavu::vc {

// Upper-case hex, two digits a byte, no separators.
std::string Hex(const std::uint8_t* data, std::size_t size);

class LineLog {
public:
    LineLog() = default;
    ~LineLog();
    LineLog(const LineLog&) = delete;
    LineLog& operator=(const LineLog&) = delete;

    // "-" is standard error; an empty path logs nothing. Truncates the file. Empty on success,
    // otherwise why not.
    std::string Open(const std::string& path);
    bool Enabled() const { return fd_ >= 0; }
    void Line(const std::string& text);

private:
    std::mutex mutex_;
    int fd_ = -1;
    bool owned_ = false;
};

}  // namespace ravavu::vc
