// What a thread that reads one controller of its own hands over: the states report handling
// applies, as records in the order they happened. Shared by watch and --all. Any thread; one
// object per reader.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "Announcements.h"
#include "Link.h"
#include "Pump.h"
#include "WindowStates.h"

namespace ravavu::cli {

using WallClock = std::chrono::system_clock;

// What a reader hands to the writer, in the order it happened for its controller.
struct Record {
    // Closed: the reader closed its controller at a stop; it was not lost.
    enum class Kind { Opened, OpenFailed, Identified, Text, Left, Closed };
    Record(Kind kind_, std::uint64_t session_, WallClock::time_point time_ = WallClock::now())
        : kind(kind_), session(session_), time(time_) {}
    Kind kind;
    std::uint64_t session;
    WallClock::time_point time;
    ConnectResult open;         // OpenFailed
    Announcement announcement;  // Identified
    std::string text;           // Text: 8-bit, as the controller sent it
};

// One reader's window: the states report handling applies become records.
class ReaderStates : public WindowStates {
public:
    explicit ReaderStates(std::uint64_t session) : session_(session) {}

    std::vector<Record> records;

    void Route(const DeviceReport& report) {
        time_ = WallClock::now();
        DispatchReport(report, *this);
    }

    void ApplyAnnouncement(const Announcement& announcement) override {
        Record record{Record::Kind::Identified, session_, time_};
        record.announcement = announcement;
        records.push_back(std::move(record));
    }
    void AppendDeviceText(const std::string& text) override {
        Record record{Record::Kind::Text, session_, time_};
        record.text = text;
        records.push_back(std::move(record));
    }
    // The window's texts are not asked for: the fields above come instead.
    void ApplyDisconnectedState() override {}
    void ApplyRestColour() override {}
    void ApplyDeviceLostState() override {}
    void ApplyIdentifiedState(const std::string&, const std::string&, MassStorageSwitch) override {}
    void AppendLogLine(const std::string&) override {}

private:
    std::uint64_t session_;
    WallClock::time_point time_;
};

}  // namespace ravavu::cli
