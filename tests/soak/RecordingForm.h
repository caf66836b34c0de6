// The main window as the soak runs see it: every line the pump hands it and a count of each state
// it applies, recorded on the way through to the real window.
#pragma once

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <fstream>
#include <string>
#include <vector>

#include "Unit3.h"

namespace ravavu::soak {

class RecordingForm : public TForm3 {
public:
    RecordingForm() : TForm3(nullptr) {}
    void AppendLogLine(const std::string& line) override {
        lines.push_back(line);
        TForm3::AppendLogLine(line);
    }
    void ApplyIdentifiedState(const std::string& modelText, const std::string& uniqueIdText,
                              MassStorageSwitch massStorage) override {
        ++identified;
        TForm3::ApplyIdentifiedState(modelText, uniqueIdText, massStorage);
    }
    void ApplyDeviceLostState() override {
        ++lost;
        TForm3::ApplyDeviceLostState();
    }
    void ApplyDisconnectedState() override {
        ++disconnectedTicks;
        TForm3::ApplyDisconnectedState();
    }

    std::vector<std::string> lines;
    int identified = 0;
    int lost = 0;
    long disconnectedTicks = 0;
};

// This process's resident memory, from /proc.
inline long ResidentKiB() {
    std::ifstream status("/proc/self/status");
    std::string key;
    long value = 0;
    while (status >> key) {
        if (key == "VmRSS:") {
            status >> value;
            return value;
        }
        status.ignore(1 << 10, '\n');
    }
    return -1;
}

// Waits on the user-interface thread, which keeps running its events; the window's 1 ms timer
// wakes it at least every tick.
template <typename Predicate>
bool UiWaitFor(Predicate done, int timeoutMs = 10000) {
    const QDeadlineTimer deadline(timeoutMs);
    while (!done()) {
        if (deadline.hasExpired()) return false;
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
    return true;
}

}  // namespace ravavu::soak
