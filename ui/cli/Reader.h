// What a thread that reads one controller of its own hands over: the states report handling
// applies, as records in the order they happened. Shared by watch and --all. Any thread; one
// object per reader.
#pragma once

#include <chrono>
#include <cstdint>
#include <cstring>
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
    enum class Kind { Opened, OpenFailed, Identified, Text, Left };
    Record(Kind kind_, std::uint64_t session_, WallClock::time_point time_ = WallClock::now())
        : kind(kind_), session(session_), time(time_) {}
    Kind kind;
    std::uint64_t session;
    WallClock::time_point time;
    ConnectResult open;  // OpenFailed
    std::uint32_t code = 0;
    std::string label;  // Identified: 8-bit, as the window's label gets it
    std::string uniqueId;
    MassStorageSwitch massStorage = MassStorageSwitch::Unchanged;
    std::string text;  // Text: 8-bit, without the log line's prefix
};

// One reader's window: the states report handling applies become records.
class ReaderStates : public WindowStates {
public:
    explicit ReaderStates(std::uint64_t session) : session_(session) {}

    std::vector<Record> records;

    void Route(const DeviceReport& report) {
        time_ = WallClock::now();
        code_ = MessageCode(report);
        DispatchReport(report, *this);
    }

    void ApplyDisconnectedState() override {}
    void ApplyRestColour() override {}
    void ApplyDeviceLostState() override {}
    void ApplyIdentifiedState(const std::string& modelText, const std::string& uniqueIdText,
                              MassStorageSwitch massStorage) override {
        Record record{Record::Kind::Identified, session_, time_};
        record.code = code_;
        record.label = modelText;
        record.uniqueId = uniqueIdText.substr(std::strlen(kUniqueIdPrefix));
        record.massStorage = massStorage;
        records.push_back(std::move(record));
    }
    void AppendLogLine(const std::string& line) override {
        Record record{Record::Kind::Text, session_, time_};
        record.text = line.substr(std::strlen(kLogLinePrefix));
        records.push_back(std::move(record));
    }

private:
    std::uint64_t session_;
    std::uint32_t code_ = 0;
    WallClock::time_point time_;
};

}  // namespace ravavu::cli
