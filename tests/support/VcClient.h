// What a program learns from virtual-controller when it runs as its command: where the event
// log, the host-frame log and the control FIFO are, and how many controllers there are. Tests
// and soaks that cannot be hosted here skip, except on CI, which must run them.
#pragma once

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace ravavu::test {

// The variables virtual-controller sets for its command (virtual-controller/README.md).
constexpr const char* kVcEventsVariable = "RAVKO_VC_EVENTS";
constexpr const char* kVcLogVariable = "RAVKO_VC_LOG";
constexpr const char* kVcControlVariable = "RAVKO_VC_CONTROL";
constexpr const char* kVcCountVariable = "RAVKO_VC_COUNT";

inline bool OnCi() {
    const char* ci = std::getenv("CI");
    return ci != nullptr && std::string(ci) == "true";
}

// The variable's value, or empty.
inline std::string VcVariable(const char* name) {
    const char* value = std::getenv(name);
    return value == nullptr ? std::string() : std::string(value);
}

// Empty when this process runs as the command of virtual-controller with --events and
// --control, and with --log too if `needFrameLog`; otherwise why it cannot talk to one.
inline std::string MissingReason(bool needFrameLog) {
    if (!VcVariable(kVcEventsVariable).empty() && !VcVariable(kVcControlVariable).empty() &&
        (!needFrameLog || !VcVariable(kVcLogVariable).empty())) {
        return {};
    }
    return std::string("not running inside virtual-controller --events FILE ") +
           (needFrameLog ? "--log FILE " : "") + "--control FIFO";
}

// The whole of a file that virtual-controller writes (the event log, the host-frame log).
inline std::string ReadWholeFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// The lines of such a file after a position in it: what was logged since a mark.
inline std::vector<std::string> LinesAfter(const std::string& path, std::size_t mark) {
    const std::string text = ReadWholeFile(path);
    std::vector<std::string> lines;
    std::istringstream in(mark < text.size() ? text.substr(mark) : std::string());
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// The two host commands as the host-frame log and the "host-frame" events show them, written out
// rather than built, so that a wrong frame shows.
const std::string kIdentifyFrameHex = "01F00FABBC" + std::string(2 * 55, '0') + "0A6900E9";
const std::string kMassStorageFrameHex = "01F00FABC0" + std::string(2 * 55, '0') + "0679A48A";

}  // namespace ravavu::test

// In a GoogleTest test: where this machine cannot host virtual controllers the test skips,
// except on CI, which must run it.
#define RAVKO_CANNOT_HOST(reason)                                       \
    do {                                                                \
        if (::ravavu::test::OnCi()) FAIL() << (reason) << " (CI=true)"; \
        GTEST_SKIP() << (reason);                                       \
    } while (0)
