#include "All.h"

#include <hidapi.h>

#include <chrono>
#include <thread>

#include "CliOutput.h"
#include "Platform.h"
#include "Reader.h"
#include "TextCodec.h"

namespace ravavu::cli {

namespace {

using Json = nlohmann::ordered_json;
using Clock = std::chrono::steady_clock;

// What became of one controller.
struct Outcome {
    ControllerEntry controller;
    int status = kExitOk;
    std::string error;  // with a status other than 0
    ConnectResult open;
    std::vector<Record> identified;  // the announcement, when one came
    bool left = false;               // mass-storage: the controller left the bus
};

// Reads `handle` until `done` says so or the deadline passes; false when the device was lost.
template <typename Done>
bool ReadUntil(hid_device* handle, ReaderStates& states, Clock::time_point deadline, Done done) {
    DeviceReport report{};
    while (!done()) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left <= 0) return true;
        report.fill(0);
        const int result =
            hid_read_timeout(handle, report.data(), report.size(), static_cast<int>(left));
        if (result < 0) return false;
        if (result > 0 && ChecksumOk(report)) states.Route(report);
    }
    return true;
}

// One controller, on its own thread: identify, and with `massStorage` the switch.
void RunOne(Outcome& outcome, int timeoutMs, bool massStorage) {
    const std::string& path = outcome.controller.path;
    hid_device* handle = OpenOwnHandle(path, outcome.open);
    if (handle == nullptr) {
        outcome.status = kExitNotOpened;
        outcome.error = "could not be opened";
        const std::string reason = WideToUtf8(outcome.open.reason);
        if (!reason.empty()) outcome.error += " (" + reason + ")";
        const std::string advice = output::OpenAdvice(outcome.open.failure);
        if (!advice.empty()) outcome.error += ". " + advice;
        return;
    }
    ReaderStates states(0);
    const auto announced = [&] {
        for (const Record& record : states.records) {
            if (record.kind == Record::Kind::Identified) return true;
        }
        return false;
    };
    const DeviceReport identify = BuildCommand(cmdIdentify);
    const bool written = hid_write(handle, identify.data(), identify.size()) >= 0;
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    const bool present = written && ReadUntil(handle, states, deadline, announced);
    for (Record& record : states.records) {
        if (record.kind == Record::Kind::Identified) outcome.identified.push_back(record);
    }
    if (outcome.identified.empty()) {
        outcome.status = kExitNoAnswer;
        outcome.error = present
                            ? "did not announce itself within " + std::to_string(timeoutMs) + " ms"
                            : "was lost before it announced itself";
    } else if (massStorage) {
        const std::string refusal = output::SwitchRefusal(outcome.identified.front().announcement);
        if (!refusal.empty()) {
            outcome.status = kExitRefused;
            outcome.error = refusal;
        } else {
            const DeviceReport command = BuildCommand(cmdMassStorage);
            (void)hid_write(handle, command.data(), command.size());
            const auto until = Clock::now() + std::chrono::milliseconds(timeoutMs);
            outcome.left = !ReadUntil(handle, states, until, [] { return false; });
            if (!outcome.left) {
                outcome.status = kExitNoAnswer;
                outcome.error = "is still on the bus after " + std::to_string(timeoutMs) + " ms";
            }
        }
    }
    hid_close(handle);
}

}  // namespace

int RunAll(const Options& options, const Environment& env, bool massStorage) {
    std::vector<Outcome> outcomes;
    for (ControllerEntry& controller : EnumerateControllers()) {
        Outcome outcome;
        outcome.controller = std::move(controller);
        outcomes.push_back(std::move(outcome));
    }
    if (outcomes.empty()) {
        env.err << "ravavu-cli: no controller (USB 0483:5750) found\n";
        return kExitNoController;
    }
    {
        std::vector<std::thread> threads;
        for (Outcome& outcome : outcomes) {
            threads.emplace_back(RunOne, std::ref(outcome), options.timeoutMs, massStorage);
        }
        for (std::thread& thread : threads) thread.join();
    }
    int status = kExitOk;
    for (const Outcome& outcome : outcomes) {
        if (status == kExitOk) status = outcome.status;
        const std::string serial = WideToUtf8(outcome.controller.serial);
        const Record* identified =
            outcome.identified.empty() ? nullptr : &outcome.identified.front();
        if (options.json) {
            Json record{{"path", outcome.controller.path}, {"serial", serial}};
            if (identified != nullptr) {
                const Announcement& announcement = identified->announcement;
                if (massStorage) {
                    record["unique_id"] = announcement.uniqueIdHex;
                } else {
                    record.update(output::AnnouncementFields(announcement));
                }
            }
            if (massStorage) {
                record["sent"] = identified != nullptr &&
                                 identified->announcement.massStorage == MassStorageSwitch::Allowed;
                record["left"] = outcome.left;
            }
            record["status"] = outcome.status;
            if (outcome.status != kExitOk) record["error"] = outcome.error;
            if (outcome.open.systemError != 0) record["errno"] = outcome.open.systemError;
            env.out << output::Line(record) << '\n';
        } else if (outcome.status == kExitOk) {
            env.out << outcome.controller.path << '\t' << identified->announcement.uniqueIdHex
                    << '\t'
                    << (massStorage ? "left" : output::Terminal(identified->announcement.label))
                    << '\n';
        } else {
            env.err << "ravavu-cli: the controller " << outcome.controller.path << ' '
                    << outcome.error << " (exit status " << outcome.status << ")\n";
        }
    }
    env.out.flush();
    if (!env.out) {
        env.err << "ravavu-cli: the output could not be written\n";
        return kExitFailure;
    }
    return status;
}

}  // namespace ravavu::cli
