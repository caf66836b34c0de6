// A Windows test program's side of a virtual-controller run under Wine (tests/wine/wine-run.sh):
// the control FIFO, the event log and the host-frame log. virtual-controller passes their Linux
// paths in the environment, which Wine hands on; Wine shows the Linux root as drive Z:.
#pragma once

#include <windows.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "Eventually.h"
#include "VcClient.h"

namespace ravavu::wine {

// Waits for a condition with a deadline, so that a fault shows as a failed test instead of a
// hang. Looks every 10 ms: under Wine each look (a file read, an enumeration) is a round trip to
// the wineserver, and the devices take tenths of seconds to come and go anyway.
constexpr auto kPatience = std::chrono::seconds(20);

template <typename Predicate>
bool Eventually(Predicate predicate, std::chrono::milliseconds timeout = kPatience) {
    return test::Eventually(predicate, timeout, std::chrono::milliseconds(10));
}

// "/work/x" -> "Z:\work\x".
inline std::string WindowsPath(std::string path) {
    if (path.empty() || path[0] != '/') return path;
    for (char& c : path) {
        if (c == '/') c = '\\';
    }
    return "Z:" + path;
}

using test::ReadWholeFile;

class Session {
public:
    // Empty when virtual-controller was given --events, --control and --log.
    static std::string MissingReason() { return test::MissingReason(true); }

    Session()
        : events_(WindowsPath(test::VcVariable(test::kVcEventsVariable))),
          control_(WindowsPath(test::VcVariable(test::kVcControlVariable))),
          log_(WindowsPath(test::VcVariable(test::kVcLogVariable))) {}

    // A position in the event log; events after it are those that happen from now on.
    std::size_t Mark() const { return ReadWholeFile(events_).size(); }

    std::vector<std::string> EventsSince(std::size_t mark) const {
        return test::LinesAfter(events_, mark);
    }

    bool WaitForEvent(std::size_t mark, const std::string& line) const {
        return Eventually([&] {
            for (const auto& event : EventsSince(mark)) {
                if (event == line) return true;
            }
            return false;
        });
    }

    // Sends one control command and waits until virtual-controller has carried it out.
    void Command(const std::string& line) const {
        const std::size_t mark = Mark();
        const HANDLE fifo =
            CreateFileA(control_.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                        nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
        ASSERT_NE(fifo, INVALID_HANDLE_VALUE) << "cannot open the control FIFO " << control_;
        const std::string text = line + "\n";
        DWORD written = 0;
        const BOOL ok =
            WriteFile(fifo, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
        CloseHandle(fifo);
        ASSERT_TRUE(ok && written == text.size()) << "cannot write to the control FIFO";
        bool failed = false;
        ASSERT_TRUE(Eventually([&] {
            for (const auto& event : EventsSince(mark)) {
                if (event.rfind("control-error " + line + ":", 0) == 0) failed = true;
                if (failed || event == "control " + line) return true;
            }
            return false;
        })) << "no answer to control command: "
            << line;
        ASSERT_FALSE(failed) << "control command refused: " << line;
    }

    std::string HostFrames() const { return ReadWholeFile(log_); }

    // Waits until Wine's HID bus has closed the node of every controller that is off the bus.
    // Wine 8.0 takes a removed device off its bus list twice, once when the udev message
    // arrives and again when Windows' remove request reaches it (which is when it closes the
    // node); a device added in between is lost by the second removal and never shows. A user
    // cannot replug that fast; tests can, so they wait for this first.
    bool WaitUntilWineReleasedUnplugged() const {
        return Eventually([&] {
            std::map<std::string, int> held;  // opens minus closes, by controller
            std::map<std::string, bool> plugged;
            for (const auto& event : EventsSince(0)) {
                std::istringstream words(event);
                std::string what, label;
                words >> what >> label;
                if (what == "open") ++held[label];
                if (what == "close") --held[label];
                if (what == "plugged") plugged[label] = true;
                if (what == "unplugged") plugged[label] = false;
            }
            for (const auto& [label, count] : held) {
                if (!plugged[label] && count > 0) return false;
            }
            return true;
        });
    }

private:
    std::string events_;
    std::string control_;
    std::string log_;
};

}  // namespace ravavu::wine
