#include "All.h"

#include <hidapi.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

#include "CliOutput.h"
#include "Platform.h"
#include "ReadUntil.h"
#include "Reader.h"
#include "TextCodec.h"
#include "Visible.h"

namespace ravavu::cli {

namespace {

using Json = nlohmann::ordered_json;

// What became of one controller.
struct Outcome {
    ControllerEntry controller;
    // Named by --all, a path or a serial number: its command is done. Otherwise it is only
    // identified, in search of a unique ID that --device names, and switched when it has one.
    bool named = true;
    int status = kExitOk;
    std::string error;  // with a status other than 0
    ConnectResult open;
    std::vector<Record> identified;  // the announcement, when one came
    bool sent = false;               // mass-storage: the command was written
    bool left = false;               // mass-storage: the controller left the bus
};

struct Job {
    int timeoutMs;
    bool massStorage;
    std::vector<std::string> wantedIds;  // unique IDs that --device names
    std::atomic<bool> stop{false};       // set by the main thread on a stop request
};

// One controller, on its own thread: identify, and with `massStorage` the switch.
void RunOne(Outcome& outcome, const Job& job) {
    const std::string& path = outcome.controller.path;
    hid_device* handle = OpenOwnHandle(path, outcome.open);
    if (handle == nullptr) {
        outcome.status = kExitNotOpened;
        outcome.error = output::NotOpened(outcome.open);
        const std::string advice = output::OpenAdvice(outcome.open.failure);
        if (!advice.empty()) outcome.error += ". " + advice;
        return;
    }
    ReaderStates states(0);
    const ReadOne read = [&](int timeoutMs) {
        DeviceReport report{};
        const ReadOutcome result = ReadOwnReport(handle, report, timeoutMs);
        if (result == ReadOutcome::Report) states.Route(report);
        return result;
    };
    const auto announced = [&] {
        return std::any_of(states.records.begin(), states.records.end(),
                           [](const Record& r) { return r.kind == Record::Kind::Identified; });
    };
    const auto stopped = [&] { return job.stop.load(); };
    // As the single command, whose Connect does not look: an announcement may still come.
    std::wstring identifyNotWritten;
    const bool identifyWritten = WriteCommand(handle, cmdIdentify, identifyNotWritten);
    const WaitEnd identifying = ReadUntil(read, job.timeoutMs, announced, stopped);
    for (Record& record : states.records) {
        if (record.kind == Record::Kind::Identified) outcome.identified.push_back(record);
    }
    if (identifying == WaitEnd::Stopped) {
        outcome.status = kExitInterrupted;
        outcome.error = "was not done: stopped";
    } else if (outcome.identified.empty()) {
        outcome.status = kExitNoAnswer;
        outcome.error = identifying == WaitEnd::Lost ? "was lost before it announced itself"
                                                     : "did not announce itself within " +
                                                           std::to_string(job.timeoutMs) + " ms";
        if (!identifyWritten) {
            const std::string reason = WideToUtf8(identifyNotWritten);
            outcome.error += " (the identify command was not written" +
                             (reason.empty() ? "" : ": " + reason) + ")";
        }
    } else if (job.massStorage) {
        const Announcement& announcement = outcome.identified.front().announcement;
        const bool wanted =
            outcome.named || std::find(job.wantedIds.begin(), job.wantedIds.end(),
                                       announcement.uniqueIdHex) != job.wantedIds.end();
        const std::string refusal = output::SwitchRefusal(announcement);
        std::wstring why;
        if (!wanted) {
            // Not the one looked for: nothing is sent.
        } else if (!refusal.empty()) {
            outcome.status = kExitRefused;
            outcome.error = refusal;
        } else if (!WriteCommand(handle, cmdMassStorage, why)) {
            outcome.status = kExitNotSent;
            outcome.error = output::NotWritten(why);
        } else {
            outcome.sent = true;
            const WaitEnd end = ReadUntil(
                read, job.timeoutMs, [] { return false; }, stopped);
            outcome.left = end == WaitEnd::Lost;
            if (end == WaitEnd::Stopped) {
                outcome.status = kExitInterrupted;
                outcome.error = "was sent the command, then the wait was stopped";
            } else if (!outcome.left) {
                outcome.status = kExitNoAnswer;
                outcome.error =
                    "is still on the bus after " + std::to_string(job.timeoutMs) + " ms";
            }
        }
    }
    hid_close(handle);
}

// Runs every outcome's controller on a thread of its own and returns once all are done. A stop
// request (asked here, on the main thread, between waits of kReadSliceMs) is handed to them.
void RunInParallel(std::vector<std::unique_ptr<Outcome>>& outcomes, Job& job,
                   const Environment& env) {
    std::mutex mutex;
    std::condition_variable finished;
    std::size_t done = 0;
    std::vector<std::thread> threads;
    for (auto& outcome : outcomes) {
        threads.emplace_back([&, current = outcome.get()] {
            RunOne(*current, job);
            std::lock_guard<std::mutex> lock(mutex);
            ++done;
            finished.notify_one();
        });
    }
    {
        std::unique_lock<std::mutex> lock(mutex);
        while (done < threads.size()) {
            if (!job.stop && env.stopRequested && env.stopRequested()) job.stop = true;
            finished.wait_for(lock, std::chrono::milliseconds(kReadSliceMs));
        }
    }
    for (std::thread& thread : threads) thread.join();
}

// One record of the output: a controller's outcome, or why a --device name found none.
struct Entry {
    std::string device;                // as named; empty with --all
    const Outcome* outcome = nullptr;  // null when the name found no controller
    int status = kExitOk;              // with a null outcome, or a name for a controller twice
    std::string error;
};

// The outcome of the controller at `path`, made on first use.
Outcome& OutcomeFor(std::vector<std::unique_ptr<Outcome>>& outcomes, const ControllerEntry& c,
                    bool named) {
    for (auto& outcome : outcomes) {
        if (outcome->controller.path == c.path) {
            outcome->named = outcome->named || named;
            return *outcome;
        }
    }
    outcomes.push_back(std::make_unique<Outcome>());
    outcomes.back()->controller = c;
    outcomes.back()->named = named;
    return *outcomes.back();
}

// Gives each --device name its record, in the order named. A controller named twice (by the
// same path, or by its path and its serial number) is worked on once: the later name's record
// says so, with status 2.
std::vector<Entry> Resolve(const std::vector<std::string>& devices,
                           const std::vector<ControllerEntry>& controllers,
                           std::vector<std::unique_ptr<Outcome>>& outcomes, Job& job,
                           const Environment& env) {
    std::vector<Entry> entries;
    for (const std::string& device : devices) {
        Entry entry;
        entry.device = device;
        const std::vector<const ControllerEntry*> matches = output::Matches(controllers, device);
        if (matches.size() > 1) {
            entry.status = kExitUsage;
            entry.error = output::SeveralMatch(device, matches);
        } else if (matches.size() == 1) {
            entry.outcome = &OutcomeFor(outcomes, *matches.front(), true);
        } else if (const std::string id = output::UniqueIdNamed(device); !id.empty()) {
            job.wantedIds.push_back(id);
        } else {
            entry.status = kExitNoController;
            entry.error = output::NoMatch(device);
        }
        entries.push_back(std::move(entry));
    }
    // A unique ID is asked of every controller, as the single command asks them in turn.
    if (!job.wantedIds.empty()) {
        for (const auto& c : controllers) (void)OutcomeFor(outcomes, c, false);
    }
    RunInParallel(outcomes, job, env);

    for (Entry& entry : entries) {
        const std::string id = output::UniqueIdNamed(entry.device);
        if (entry.outcome != nullptr || entry.status != kExitOk || id.empty()) continue;
        bool openFailed = false;
        bool unanswered = false;
        for (const auto& outcome : outcomes) {
            if (!outcome->identified.empty() &&
                outcome->identified.front().announcement.uniqueIdHex == id) {
                entry.outcome = outcome.get();
                break;
            }
            openFailed = openFailed || outcome->status == kExitNotOpened;
            unanswered = unanswered || outcome->identified.empty();
        }
        if (entry.outcome != nullptr) continue;
        if (openFailed) {
            entry.status = kExitNotOpened;
            entry.error = output::NoMatch(entry.device) + "; some controllers could not be opened";
        } else if (unanswered) {
            entry.status = kExitNoAnswer;
            entry.error = output::NoMatch(entry.device) + "; some did not answer within " +
                          std::to_string(job.timeoutMs) + " ms";
        } else {
            entry.status = kExitNoController;
            entry.error = output::NoMatch(entry.device);
        }
    }
    for (auto entry = entries.begin(); entry != entries.end(); ++entry) {
        if (entry->outcome == nullptr) continue;
        const auto earlier = std::find_if(entries.begin(), entry, [&](const Entry& other) {
            return other.outcome == entry->outcome;
        });
        if (earlier == entry) continue;
        entry->status = kExitUsage;
        entry->error =
            "names the same controller as --device " + earlier->device + ", which has its record";
    }
    return entries;
}

}  // namespace

int RunAll(const Options& options, const Environment& env, bool massStorage) {
    const std::vector<ControllerEntry> controllers = EnumerateControllers();
    if (controllers.empty()) {
        env.err << "ravavu-cli: no controller (USB 0483:5750) found\n";
        return kExitNoController;
    }
    Job job;
    job.timeoutMs = options.timeoutMs;
    job.massStorage = massStorage;
    std::vector<std::unique_ptr<Outcome>> outcomes;
    std::vector<Entry> entries;
    if (options.all) {
        for (const ControllerEntry& c : controllers) {
            Entry entry;
            entry.outcome = &OutcomeFor(outcomes, c, true);
            entries.push_back(std::move(entry));
        }
        RunInParallel(outcomes, job, env);
    } else {
        entries = Resolve(options.devices, controllers, outcomes, job, env);
    }

    int status = kExitOk;
    for (const Entry& entry : entries) {
        const Outcome* outcome = entry.outcome;
        const bool ownStatus = outcome == nullptr || entry.status != kExitOk;
        const int entryStatus = ownStatus ? entry.status : outcome->status;
        const std::string& error = ownStatus ? entry.error : outcome->error;
        if (status == kExitOk) status = entryStatus;
        const Record* identified = outcome == nullptr || outcome->identified.empty() || ownStatus
                                       ? nullptr
                                       : &outcome->identified.front();
        if (options.json) {
            Json record = Json::object();
            if (!options.all) record["device"] = entry.device;
            record["path"] = outcome ? Json(outcome->controller.path) : Json(nullptr);
            record["serial"] =
                outcome ? Json(WideToUtf8(outcome->controller.serial)) : Json(nullptr);
            if (identified != nullptr) {
                const Announcement& announcement = identified->announcement;
                if (massStorage) {
                    record["unique_id"] = announcement.uniqueIdHex;
                } else {
                    record.update(output::AnnouncementFields(announcement));
                }
            }
            if (massStorage) {
                record["sent"] = !ownStatus && outcome->sent;
                record["left"] = !ownStatus && outcome->left;
            }
            record["status"] = entryStatus;
            if (entryStatus != kExitOk) record["error"] = error;
            if (!ownStatus && outcome->open.systemError != 0) {
                record["errno"] = outcome->open.systemError;
            }
            env.out << output::Line(record) << '\n';
        } else if (entryStatus == kExitOk) {
            env.out << outcome->controller.path << '\t' << identified->announcement.uniqueIdHex
                    << '\t'
                    << (massStorage ? "left" : output::Terminal(identified->announcement.label))
                    << '\n';
        } else if (ownStatus) {
            env.err << "ravavu-cli: --device " << VisibleUtf8(entry.device) << ": "
                    << VisibleUtf8(error, true) << " (exit status " << entryStatus << ")\n";
        } else {
            env.err << "ravavu-cli: the controller " << VisibleUtf8(outcome->controller.path) << ' '
                    << VisibleUtf8(error, true) << " (exit status " << entryStatus << ")\n";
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
