// The test's side of a virtual-controller run: its control FIFO, its event log and its
// host-frame log, found through the environment virtual-controller gives its command.
#pragma once

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "Eventually.h"
#include "VcClient.h"

namespace ravavu::e2e {

using test::ReadWholeFile;

class Session {
public:
    // Empty when this process was started by virtual-controller with --events, --log and
    // --control.
    static std::string MissingReason() { return test::MissingReason(true); }

    Session()
        : events_(test::VcVariable(test::kVcEventsVariable)),
          control_(test::VcVariable(test::kVcControlVariable)),
          log_(test::VcVariable(test::kVcLogVariable)) {}

    // A position in the event log; events after it are those that happen from now on.
    std::size_t Mark() const { return ReadWholeFile(events_).size(); }

    std::vector<std::string> EventsSince(std::size_t mark) const {
        return test::LinesAfter(events_, mark);
    }

    bool WaitForEvent(std::size_t mark,
                      const std::function<bool(const std::string&)>& match) const {
        return test::Eventually([&] {
            for (const auto& line : EventsSince(mark)) {
                if (match(line)) return true;
            }
            return false;
        });
    }

    bool WaitForEventStarting(std::size_t mark, const std::string& prefix) const {
        return WaitForEvent(mark,
                            [&](const std::string& line) { return line.rfind(prefix, 0) == 0; });
    }

    // Sends one control command and waits until virtual-controller has carried it out.
    void Command(const std::string& line) const {
        const std::size_t mark = Mark();
        const int fd = open(control_.c_str(), O_WRONLY | O_CLOEXEC);
        ASSERT_GE(fd, 0) << "cannot open the control FIFO " << control_;
        const std::string text = line + "\n";
        ASSERT_EQ(write(fd, text.data(), text.size()), static_cast<ssize_t>(text.size()));
        close(fd);
        bool failed = false;
        ASSERT_TRUE(WaitForEvent(mark,
                                 [&](const std::string& event) {
                                     if (event.rfind("control-error " + line + ":", 0) == 0)
                                         failed = true;
                                     return failed || event == "control " + line;
                                 }))
            << "no answer to control command: " << line;
        ASSERT_FALSE(failed) << "control command refused: " << line;
    }

    // Sends one control command and waits for its answer: true when it was refused.
    bool Refused(const std::string& line) const {
        const std::size_t mark = Mark();
        const int fd = open(control_.c_str(), O_WRONLY | O_CLOEXEC);
        if (fd < 0) return false;
        const std::string text = line + "\n";
        const bool written =
            write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
        close(fd);
        bool refused = false;
        const bool answered = written && WaitForEvent(mark, [&](const std::string& event) {
                                  refused = event.rfind("control-error " + line + ":", 0) == 0;
                                  return refused || event == "control " + line;
                              });
        return answered && refused;
    }

    const std::string& HostFrameLog() const { return log_; }

private:
    std::string events_;
    std::string control_;
    std::string log_;
};

}  // namespace ravavu::e2e
