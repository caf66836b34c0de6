#include "Watch.h"

#include <hidapi.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <unordered_map>
#include <utility>
#include <vector>

#include "Announcements.h"
#include "CliOutput.h"
#include "Hotplug.h"
#include "InterruptibleRead.h"
#include "Link.h"
#include "Platform.h"
#include "Pump.h"
#include "Reader.h"
#include "TextCodec.h"

namespace ravavu::cli {

namespace {

using Json = nlohmann::ordered_json;
using Clock = std::chrono::steady_clock;

constexpr const char* kProgram = "ravavu-cli";
// At the end: how long a reader has to say it closed its controller before it is interrupted
// again.
constexpr int kInterruptAgainMs = 50;

// The readers' records, oldest first. A push into an empty queue wakes the writer; while it is
// behind, further pushes only append.
class RecordQueue {
public:
    explicit RecordQueue(std::shared_ptr<HotplugMonitor> monitor) : monitor_(std::move(monitor)) {}

    void Push(std::vector<Record>& records) {
        if (records.empty()) return;
        bool wasEmpty;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            wasEmpty = records_.empty();
            for (Record& record : records) records_.push_back(std::move(record));
        }
        records.clear();
        if (wasEmpty) monitor_->Wake();
    }

    std::deque<Record> Take() {
        std::deque<Record> taken;
        std::lock_guard<std::mutex> lock(mutex_);
        taken.swap(records_);
        return taken;
    }

private:
    std::mutex mutex_;
    std::deque<Record> records_;
    std::shared_ptr<HotplugMonitor> monitor_;  // kept alive by every reader that may wake it
};

// The reader of one controller, from its open to its loss or a stop: opens it, asks it to identify
// itself and reads until a read fails or `reading` is interrupted; then closes it. Only this
// thread touches the handle. Its reads block without a time limit where the platform lets them
// be interrupted (InterruptibleRead.h), so that a silent controller costs no wake-ups.
void ReadController(std::shared_ptr<RecordQueue> queue, std::uint64_t session, std::string path,
                    std::shared_ptr<InterruptibleRead> reading) {
    std::vector<Record> records;
    Record opened{Record::Kind::Opened, session};
    hid_device* handle = OpenOwnHandle(path, opened.open);
    if (handle == nullptr) opened.kind = Record::Kind::OpenFailed;
    records.push_back(std::move(opened));
    queue->Push(records);
    if (handle == nullptr) return;

    reading->Attach(handle);
    std::wstring unused;
    // A failed write shows as no announcement, which the writer reports at the time-out.
    (void)WriteCommand(handle, cmdIdentify, unused);
    ReaderStates states(session);
    DeviceReport report{};
    bool lost = false;
    while (!lost && !reading->Interrupted()) {
        switch (reading->Read(handle, report)) {
            case ReadOutcome::Report:
                states.Route(report);
                queue->Push(states.records);
                break;
            case ReadOutcome::Lost:
                lost = true;
                break;
            case ReadOutcome::Nothing:
                break;
        }
    }
    reading->Detach();
    hid_close(handle);
    records.push_back(Record{lost ? Record::Kind::Left : Record::Kind::Closed, session});
    queue->Push(records);
}

// What the writer knows of one controller on the bus, by path.
struct Slot {
    std::uint64_t session = 0;
    std::string serial;
    std::string uniqueId;  // once identified
    bool opening = true;   // its reader has not yet said whether the open succeeded
    bool reading = false;  // its reader runs
    bool announced = false;
    bool unanswered = false;  // the time-out was reported
    bool removed = false;     // the system said it left; its reader is about to notice
    bool cameBack = false;    // and something arrived at its path meanwhile
    Clock::time_point deadline;
};

class Watcher {
public:
    Watcher(const Options& options, const Environment& env) : options_(options), env_(env) {}

    int Run();

private:
    bool Stopped() const { return env_.stopRequested && env_.stopRequested(); }
    bool CountReached() const { return options_.count > 0 && identifiedCount_ >= options_.count; }
    void Error(const std::string& text) const { env_.err << kProgram << ": " << text << '\n'; }

    void Scan();
    void Arrive(const std::string& path, const std::string& serial);
    void Handle(const Record& record);
    void Removed(const std::string& path);
    void CheckDeadlines();
    int NextTimeoutMs() const;
    bool Drain();

    void Emit(const char* event, const std::string& path, const Slot& slot,
              WallClock::time_point time, Json fields, const std::string& text);
    void EmitOpenFailed(const std::string& path, const Slot& slot, const Record& record);

    const Options& options_;
    const Environment& env_;
    std::shared_ptr<HotplugMonitor> monitor_;
    std::shared_ptr<RecordQueue> queue_;
    std::map<std::string, Slot> slots_;
    std::unordered_map<std::uint64_t, std::string> paths_;  // session -> path
    // Every reader thread not yet joined, by session; joined once it has handed over its last
    // record.
    struct Reader {
        std::thread thread;
        std::shared_ptr<InterruptibleRead> reading;
    };
    std::unordered_map<std::uint64_t, Reader> readers_;
    bool stopping_ = false;  // no reader is started any more
    std::uint64_t nextSession_ = 1;
    int identifiedCount_ = 0;
};

void Watcher::Emit(const char* event, const std::string& path, const Slot& slot,
                   WallClock::time_point time, Json fields, const std::string& text) {
    if (options_.json) {
        Json record{{"event", event}};
        if (options_.timestamps) record["time"] = output::Time(time, true);
        record["path"] = path;
        if (!slot.uniqueId.empty()) record["unique_id"] = slot.uniqueId;
        record.update(fields);
        env_.out << output::Line(record) << '\n';
        return;
    }
    if (options_.timestamps) env_.out << output::Time(time, false) << ' ';
    env_.out << (slot.uniqueId.empty() ? path : slot.uniqueId) << "  " << text << '\n';
}

void Watcher::EmitOpenFailed(const std::string& path, const Slot& slot, const Record& record) {
    const ConnectResult& open = record.open;
    std::string why = WideToUtf8(open.reason);
    const std::string hint = output::OpenAdvice(open.failure);
    Json fields{{"reason", "open"}, {"message", why}};
    if (open.systemError != 0) fields["errno"] = open.systemError;
    if (!hint.empty()) fields["hint"] = hint;
    std::string text = "failed: " + output::NotOpened(open);
    // One record a line: the advice, which may take several lines, is for `identify` to give.
    if (!hint.empty()) {
        text += std::string(open.failure == OpenFailure::AccessDenied ? "; access denied"
                                                                      : "; in use") +
                ": ravavu-cli identify --device " + path + " says what to do";
    }
    Emit("failed", path, slot, record.time, std::move(fields), text);
}

void Watcher::Arrive(const std::string& path, const std::string& serial) {
    Slot& slot = slots_[path];
    slot = Slot{};
    slot.session = nextSession_++;
    slot.serial = serial;
    paths_[slot.session] = path;
    Emit("arrived", path, slot, WallClock::now(), Json{{"serial", serial}}, "arrived " + serial);
    Reader& reader = readers_[slot.session];
    reader.reading = std::make_shared<InterruptibleRead>();
    reader.thread = std::thread(ReadController, queue_, slot.session, path, reader.reading);
}

void Watcher::Scan() {
    if (stopping_) return;
    for (const ControllerEntry& controller : EnumerateControllers()) {
        const auto found = slots_.find(controller.path);
        if (found == slots_.end()) {
            Arrive(controller.path, WideToUtf8(controller.serial));
        } else if (found->second.removed) {
            found->second.cameBack = true;  // arrives once its reader has seen the old one go
        }
    }
}

void Watcher::Removed(const std::string& path) {
    const auto found = slots_.find(path);
    if (found == slots_.end()) return;
    Slot& slot = found->second;
    if (slot.opening || slot.reading) {
        slot.removed = true;  // its reader reports the loss, after what it read before
        return;
    }
    Emit("left", path, slot, WallClock::now(), Json::object(), "left");
    paths_.erase(slot.session);
    slots_.erase(found);
}

void Watcher::Handle(const Record& record) {
    const auto where = paths_.find(record.session);
    if (where == paths_.end()) return;
    const std::string path = where->second;
    Slot& slot = slots_.at(path);
    switch (record.kind) {
        case Record::Kind::Opened:
            slot.opening = false;
            slot.reading = true;
            slot.deadline = Clock::now() + std::chrono::milliseconds(options_.timeoutMs);
            break;
        case Record::Kind::OpenFailed:
            slot.opening = false;
            EmitOpenFailed(path, slot, record);
            if (slot.removed) Removed(path);
            break;
        case Record::Kind::Identified: {
            slot.uniqueId = record.announcement.uniqueIdHex;
            if (!slot.announced) ++identifiedCount_;
            slot.announced = true;
            Json fields{{"serial", slot.serial}};
            Json announcement = output::AnnouncementFields(record.announcement);
            announcement.erase("unique_id");  // every record has it first
            fields.update(announcement);
            Emit("identified", path, slot, record.time, std::move(fields),
                 "identified " + output::Terminal(record.announcement.label));
            break;
        }
        case Record::Kind::Text:
            Emit("text", path, slot, record.time, Json{{"text", output::JsonString(record.text)}},
                 output::Terminal(kLogLinePrefix + record.text));
            break;
        case Record::Kind::Closed:
            break;  // only at a stop: nothing left the bus
        case Record::Kind::Left: {
            Emit("left", path, slot, record.time, Json::object(), "left");
            const bool cameBack = slot.cameBack;
            paths_.erase(slot.session);
            slots_.erase(path);
            if (cameBack) Scan();
            break;
        }
    }
}

void Watcher::CheckDeadlines() {
    const auto now = Clock::now();
    for (auto& [path, slot] : slots_) {
        if (!slot.reading || slot.announced || slot.unanswered || now < slot.deadline) continue;
        slot.unanswered = true;
        Emit("failed", path, slot, WallClock::now(),
             Json{{"reason", "no-answer"}, {"timeout_ms", options_.timeoutMs}},
             "failed: no announcement within " + std::to_string(options_.timeoutMs) + " ms");
    }
}

int Watcher::NextTimeoutMs() const {
    bool any = false;
    Clock::time_point next{};
    for (const auto& entry : slots_) {
        const Slot& slot = entry.second;
        if (!slot.reading || slot.announced || slot.unanswered) continue;
        if (!any || slot.deadline < next) next = slot.deadline;
        any = true;
    }
    if (!any) return -1;
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(next - Clock::now()).count() + 1;
    return static_cast<int>(std::clamp<long long>(left, 0, options_.timeoutMs + 1));
}

// Prints what the readers handed over. False once the output cannot be written.
bool Watcher::Drain() {
    for (const Record& record : queue_->Take()) {
        // A reader's last record: the thread ends right after handing it over.
        if (record.kind == Record::Kind::OpenFailed || record.kind == Record::Kind::Left ||
            record.kind == Record::Kind::Closed) {
            const auto reader = readers_.find(record.session);
            if (reader != readers_.end()) {
                reader->second.thread.join();
                readers_.erase(reader);
            }
        }
        // With --count the N-th identification is the last record printed: a script asking
        // for N units gets N.
        if (!CountReached()) {
            Handle(record);
        } else if (record.kind == Record::Kind::Opened || record.kind == Record::Kind::OpenFailed) {
            const auto where = paths_.find(record.session);
            if (where != paths_.end()) slots_.at(where->second).opening = false;
        }
    }
    if (!CountReached()) CheckDeadlines();
    env_.out.flush();
    return static_cast<bool>(env_.out);
}

int Watcher::Run() {
    std::string why;
    monitor_ = HotplugMonitor::Create(why);
    if (!monitor_) {
        Error("arrivals cannot be watched: " + why);
        return kExitFailure;
    }
    queue_ = std::make_shared<RecordQueue>(monitor_);
    // A stop request the wait cannot see itself wakes it; before the monitor goes, no more.
    struct StopWake {
        explicit StopWake(HotplugMonitor& monitor) {
            SetStopWake([](void* context) { static_cast<HotplugMonitor*>(context)->Wake(); },
                        &monitor);
        }
        ~StopWake() { SetStopWake(nullptr, nullptr); }
    } stopWake(*monitor_);
    if (!options_.json) {
        Error("watching every controller (" + std::string(monitor_->Mechanism()) +
              "); Ctrl+C ends");
    }
    Scan();
    bool ok = Drain();
    while (ok && !Stopped() && !CountReached()) {
        bool arrived = false;
        for (const HotplugEvent& event : monitor_->Wait(NextTimeoutMs())) {
            if (event.kind == HotplugEvent::Kind::Removed) Removed(event.path);
            arrived = arrived || event.kind == HotplugEvent::Kind::Added;
        }
        // The list says which arrival is a controller, and its serial number.
        if (arrived) Scan();
        ok = Drain();
    }
    // Every reader closes its controller before the program ends, and what they read until
    // then is printed too. An interrupt that comes just before a read begins is missed by it,
    // so it is repeated until each reader has said it is done.
    stopping_ = true;
    for (auto& entry : readers_) entry.second.reading->Interrupt();
    for (;;) {
        const bool printed = Drain();
        ok = ok && printed;
        if (readers_.empty()) break;
        (void)monitor_->Wait(kInterruptAgainMs);
        for (auto& entry : readers_) entry.second.reading->Interrupt();
    }
    if (!ok) {
        Error("the output could not be written");
        return kExitFailure;
    }
    return kExitOk;
}

}  // namespace

int RunWatch(const Options& options, const Environment& env) {
    Watcher watcher(options, env);
    return watcher.Run();
}

}  // namespace ravavu::cli
