/*
 * Reads scenario files into named lists of worded steps and runs each scenario against a
 * WindowDriver, collecting failures as "name, line N: what" strings. ReadScenarios splits lines
 * into words, skips blank and # lines, and groups the steps under each "scenario NAME" line.
 * RunScenario hands a scenario to a Run. The Run first checks the leading requires steps against
 * the driver's capabilities, then executes the rest in order through Do, Wait and Expect. A "wait
 * exception" to "close exception" block runs nested inside the driver's exception display. A Run
 * keeps the named simulated controllers, the current step for failure messages, and whether the
 * window has been closed.
 */
#include "Scenarios.h"

#include <condition_variable>
#include <cstdint>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "Controller.h"
#include "InProcessBus.h"
#include "LinkState.h"
#include "Words.h"

namespace ravavu::test {

namespace {

using namespace std::chrono_literals;
// The limit for each wait on the window's loop, on a controller's reader and on the exception
// display; the close watchdog also waits this long before it unplugs the controllers.
constexpr auto kWait = 10s;

// Renders lines as a bracketed list of quoted strings: {"a", "b"} gives ["a", "b"], and an empty
// list gives [].
std::string Joined(const std::vector<std::string>& lines) {
    std::string text = "[";
    for (std::size_t i = 0; i < lines.size(); ++i) text += (i ? ", \"" : "\"") + lines[i] + "\"";
    return text + "]";
}

// One use of one scenario; it holds references to the scenario and to the window driver, so both
// must outlive it.
class Run {
public:
    Run(const Scenario& scenario, WindowDriver& window) : scenario_(scenario), window_(window) {}

    // Returns the recorded failures, or, with none, a reason to skip when the front end lacks a
    // required capability.
    ScenarioResult Go() {
        const std::vector<ScenarioStep>& steps = scenario_.steps;
        std::size_t i = 0;
        // What the scenario needs of the front end comes first; without it, it is skipped.
        for (; i < steps.size() && steps[i].words[0] == "requires"; ++i) {
            step_ = &steps[i];
            const std::vector<std::string>& w = steps[i].words;
            // The capabilities the runner knows; a misspelt name fails the scenario rather than
            // quietly skipping it.
            static const std::set<std::string> known = {"reader-thread", "exception-display",
                                                        "removed-device-stays-open",
                                                        "known-enumeration-order"};
            if (w.size() != 2 || known.count(w[1]) == 0) {
                Fail("unknown capability: " + (w.size() > 1 ? w[1] : std::string()));
                return {failures_, {}};
            }
            // The first unsupported capability ends the run as skipped, before any step has
            // touched the bus or the window.
            if (!window_.Supports(w[1])) return {{}, "the front end has no " + w[1]};
        }
        RunSteps(steps, i, steps.size());
        return {failures_, {}};
    }

private:
    // Runs steps [from, to); false once one could not go on.
    bool RunSteps(const std::vector<ScenarioStep>& steps, std::size_t from, std::size_t to) {
        for (std::size_t i = from; i < to; ++i) {
            step_ = &steps[i];
            const std::vector<std::string>& w = steps[i].words;
            // "wait exception MESSAGE" opens a block that ends at the next "close exception": find
            // that end, run the inner steps under the display, then jump past the block.
            if (w[0] == "wait" && w.size() == 3 && w[1] == "exception") {
                std::size_t end = i + 1;
                while (end < to &&
                       !(steps[end].words.size() == 2 && steps[end].words[0] == "close" &&
                         steps[end].words[1] == "exception")) {
                    ++end;
                }
                if (end == to) return Fail("wait exception without its close exception");
                if (!UnderException(w[2], steps, i + 1, end)) return false;
                // The loop's ++i then moves past the close exception step itself.
                i = end;
                continue;
            }
            // Go reads requires steps only at the start, so one found later is an error rather
            // than a check.
            if (w[0] == "requires") return Fail("requires goes before every other step");
            if (!Do(w)) return false;
        }
        return true;
    }

    // Steps [from, to) run while the exception display shows `message`; then it is closed.
    bool UnderException(const std::string& message, const std::vector<ScenarioStep>& steps,
                        std::size_t from, std::size_t to) {
        if (closed_) return Fail("the window is closed");
        // Inner steps overwrite step_; it is restored afterwards so that a failure of the display
        // itself names the wait line.
        const ScenarioStep* waitStep = step_;
        bool wentOn = false;
        const bool shown = window_.UnderExceptionDisplay(
            [&](const std::string& shownText) {
                // Runs inside the display's loop: nothing may leave it.
                try {
                    // A different message fails the block without running its steps, so wentOn
                    // stays false.
                    if (shownText != message) {
                        Differs("the exception display", "\"" + shownText + "\"",
                                "\"" + message + "\"");
                        return;
                    }
                    // Failures of inner steps are recorded with their own lines; wentOn carries
                    // whether the block may go on.
                    wentOn = RunSteps(steps, from, to);
                } catch (const std::exception& e) {
                    Fail(e.what());
                } catch (...) {
                    Fail("a step threw");
                }
            },
            kWait);
        step_ = waitStep;
        // A false here means the driver saw no display open and close within kWait; failures
        // raised inside the callback are already recorded.
        if (!shown) return Fail("no exception display opened and closed in time");
        return wentOn;
    }

    // Records a failure; false stops the scenario.
    bool Fail(const std::string& what) {
        // Prefixes the scenario name and the current step's file line; every caller sets step_
        // before judging a step, so it is not null here.
        failures_.push_back(scenario_.name + ", line " + std::to_string(step_->line) + ": " + what);
        return false;
    }
    void Differs(const std::string& what, const std::string& seen, const std::string& wanted) {
        Fail(what + " is " + seen + ", expected " + wanted);
    }

    // Null when the scenario never attached a controller by that name.
    std::shared_ptr<vc::Controller> Named(const std::string& name) {
        const auto found = controllers_.find(name);
        return found == controllers_.end() ? nullptr : found->second;
    }

    // Base 16, accepting an optional 0x prefix; stoul throws on text with no hex digits, and
    // RunScenario turns that into a failure of the scenario.
    static std::uint32_t Hex(const std::string& text) {
        return static_cast<std::uint32_t>(std::stoul(text, nullptr, 16));
    }

    // attach NAME key=value...: builds a controller config from the settings, plugs a new
    // controller into the in-process bus and keeps it by name; reusing a name replaces the earlier
    // map entry.
    bool Attach(const std::vector<std::string>& w) {
        if (w.size() < 2) return Fail("attach needs a name");
        vc::ControllerConfig config;
        for (std::size_t i = 2; i < w.size(); ++i) {
            const std::size_t equals = w[i].find('=');
            const std::string key = w[i].substr(0, equals);
            const std::string value = equals == std::string::npos ? "" : w[i].substr(equals + 1);
            if (key == "model") {
                config.announcementCode = Hex(value);
            } else if (key == "status") {
                config.status = static_cast<std::uint8_t>(Hex(value));
            } else if (key == "serial") {
                config.serial = value;
            } else if (key == "failing-opens") {
                config.failingOpens = std::stoi(value);
            } else if (key == "id" && value.size() == 24) {
                for (std::size_t b = 0; b < 12; ++b) {
                    config.uniqueId[b] = static_cast<std::uint8_t>(Hex(value.substr(2 * b, 2)));
                }
            } else {
                return Fail("attach: unknown setting " + w[i]);
            }
        }
        auto controller = vc::Controller::Create(config);
        vc::InProcessBus::Attach(controller);
        controllers_[w[1]] = controller;
        return true;
    }

    // Steps that act on the window or read it.
    static bool NeedsWindow(const std::vector<std::string>& w) {
        static const std::set<std::string> verbs = {"tick",  "click", "pump",
                                                    "timer", "fault", "close"};
        static const std::set<std::string> reads = {"label", "id", "log", "mass-storage", "colour"};
        return verbs.count(w[0]) != 0 ||
               ((w[0] == "wait" || w[0] == "expect") && w.size() > 1 && reads.count(w[1]) != 0);
    }

    // Closes the window. Should the close wait for the reader's blocked read, a watchdog ends
    // that read after a while, so that the scenario fails instead of hanging.
    bool CloseWindow() {
        std::mutex mutex;
        std::condition_variable returned;
        bool closeReturned = false;
        bool readEnded = false;
        std::thread watchdog([&] {
            std::unique_lock<std::mutex> lock(mutex);
            // Waits until the close returns or kWait passes; on a timeout it unplugs every
            // controller, which ends the blocked read so the close can return.
            if (!returned.wait_for(lock, kWait, [&] { return closeReturned; })) {
                readEnded = true;
                for (const auto& named : controllers_) named.second->Unplug();
            }
        });
        // Runs on this thread while the watchdog waits; this call is where a close stuck on the
        // reader would block.
        const bool loopEnded = window_.CloseWindow();
        {
            std::lock_guard<std::mutex> lock(mutex);
            // Set under the mutex, so the watchdog's predicate cannot miss it between its check
            // and its wait.
            closeReturned = true;
        }
        returned.notify_one();
        // Joined before the locals the watchdog captures by reference go out of scope.
        watchdog.join();
        // Marked closed even when the close failed, so later window steps fail instead of driving
        // the window.
        closed_ = true;
        if (readEnded) return Fail("closing the window waited for the reader's blocked read");
        if (!loopEnded) return Fail("closing the window did not end the loop with exit code 0");
        return true;
    }

    // Whether another thread can take the queue's mutex now.
    static bool QueueMutexFree() {
        bool free = false;
        std::thread other([&] {
            free = QueueMutex.try_lock();
            if (free) QueueMutex.unlock();
        });
        other.join();
        return free;
    }

    // Dispatches one step by its verb and word count; a known verb with the wrong shape falls
    // through to the unknown-step failure.
    bool Do(const std::vector<std::string>& w) {
        const std::string& verb = w[0];
        const std::size_t n = w.size();
        if (closed_ && NeedsWindow(w)) return Fail("the window is closed");
        if (verb == "attach") return Attach(w);
        if (verb == "timer" && n == 2 && (w[1] == "run" || w[1] == "stop")) {
            if (w[1] == "run") {
                window_.StartTimer();
            } else {
                window_.StopTimer();
            }
            return true;
        }
        if (verb == "fault" && n == 3 && w[1] == "log-line") {
            window_.FailNextLogLine(w[2]);
            return true;
        }
        if (verb == "close" && n == 2 && w[1] == "window") return CloseWindow();
        if (verb == "detach" && n == 2 && w[1] == "all") {
            vc::InProcessBus::Reset();
            return true;
        }
        // These verbs need a controller the scenario attached; reattach plugs it into the bus
        // again, while unplug and replug act on the controller itself.
        if ((verb == "reattach" || verb == "unplug" || verb == "replug" || verb == "text" ||
             verb == "announce") &&
            n >= 2) {
            const auto controller = Named(w[1]);
            if (!controller) return Fail("no controller named " + w[1]);
            if (verb == "reattach") vc::InProcessBus::Attach(controller);
            if (verb == "unplug") controller->Unplug();
            if (verb == "replug") controller->Replug();
            if (verb == "announce") controller->SendAnnouncement();
            if (verb == "text") {
                if (n != 3) return Fail("text needs a controller and a text");
                controller->SendText(w[2]);
            }
            return true;
        }
        if (verb == "tick") {
            // "tick N" calls the driver's Tick N times; a bare "tick" calls it once.
            const int count = n > 1 ? std::stoi(w[1]) : 1;
            for (int i = 0; i < count; ++i) window_.Tick();
            return true;
        }
        if (verb == "click" && n == 2 && w[1] == "Connect") {
            window_.ClickConnect();
            return true;
        }
        if (verb == "click" && n == 2 && w[1] == "MassStorage") {
            window_.ClickMassStorage();
            return true;
        }
        // pump N: for each of N rounds, runs the window's loop until a report is queued, then
        // ticks once.
        if (verb == "pump" && n == 2) {
            for (int i = 0; i < std::stoi(w[1]); ++i) {
                if (!window_.RunUntil([] { return QueueSize() > 0; }, kWait)) {
                    return Fail("no report came to pump");
                }
                window_.Tick();
            }
            return true;
        }
        if (verb == "wait" && n >= 2) return Wait(w);
        if (verb == "expect" && n >= 2) return Expect(w);
        return Fail("unknown step: " + verb);
    }

    // Each wait runs the window's loop for up to kWait until its condition holds; the log wait
    // names the lines it saw, and the others use the generic message at the end.
    bool Wait(const std::vector<std::string>& w) {
        bool met = false;
        if (w[1] == "label" && w.size() == 3) {
            met = window_.RunUntil([&] { return window_.Label() == w[2]; }, kWait);
        } else if (w[1] == "log") {
            const std::vector<std::string> wanted(w.begin() + 2, w.end());
            met = window_.RunUntil([&] { return window_.LogLines() == wanted; }, kWait);
            if (!met) {
                return Fail("waited in vain for the log " + Joined(wanted) + "; it is " +
                            Joined(window_.LogLines()));
            }
        } else if (w[1] == "queued" && w.size() == 3) {
            const std::size_t count = std::stoul(w[2]);
            met = window_.RunUntil([&] { return QueueSize() == count; }, kWait);
        } else if (w[1] == "connected" && w.size() == 3 && w[2] == "no") {
            // Only "connected no" can be waited for: it polls until the device handle is cleared.
            met = window_.RunUntil([] { return DeviceHandle.load() == nullptr; }, kWait);
        } else if (w[1] == "blocked" && w.size() == 3) {
            const auto controller = Named(w[2]);
            if (!controller) return Fail("no controller named " + w[2]);
            // Waits on the controller itself rather than on the window's loop.
            met = controller->WaitForBlockedReader(kWait);
        } else if (w[1] == "reader-ended" && w.size() == 2) {
            met = window_.ReaderEnded(kWait);
        } else {
            return Fail("unknown wait: " + w[1]);
        }
        return met ? true : Fail("waited in vain for " + w[1] + (w.size() > 2 ? " " + w[2] : ""));
    }

    // Checks the present state without waiting; a mismatch records a failure but still returns
    // true so the scenario goes on, while a missing controller, unknown command or unknown form
    // stops it.
    bool Expect(const std::vector<std::string>& w) {
        const std::string& what = w[1];
        const std::size_t n = w.size();
        if ((what == "label" || what == "id") && n == 3) {
            const std::string seen = what == "label" ? window_.Label() : window_.IdText();
            if (seen != w[2]) Differs(what, "\"" + seen + "\"", "\"" + w[2] + "\"");
        } else if (what == "log") {
            const std::vector<std::string> wanted(w.begin() + 2, w.end());
            const std::vector<std::string> seen = window_.LogLines();
            if (seen != wanted) Differs("the log", Joined(seen), Joined(wanted));
        } else if (what == "mass-storage" && n == 3) {
            const bool enabled = window_.MassStorageEnabled();
            if (enabled != (w[2] == "enabled")) {
                Differs("the mass-storage button", enabled ? "enabled" : "disabled", w[2]);
            }
        } else if (what == "colour" && n == 5) {
            // The background as three integers, compared with the three words after "colour".
            const std::array<int, 3> seen = window_.Background();
            const std::array<int, 3> wanted{std::stoi(w[2]), std::stoi(w[3]), std::stoi(w[4])};
            if (seen != wanted) {
                Differs("the background",
                        std::to_string(seen[0]) + " " + std::to_string(seen[1]) + " " +
                            std::to_string(seen[2]),
                        w[2] + " " + w[3] + " " + w[4]);
            }
        } else if (what == "connected" && n == 3) {
            const bool connected = DeviceHandle.load() != nullptr;
            if (connected != (w[2] == "yes")) Differs("connected", connected ? "yes" : "no", w[2]);
        } else if (what == "queued" && n == 3) {
            const std::size_t seen = QueueSize();
            if (seen != std::stoul(w[2])) Differs("the queue", std::to_string(seen), w[2]);
        } else if (what == "sent" && (n == 4 || n == 5)) {
            const auto controller = Named(w[2]);
            if (!controller) return Fail("no controller named " + w[2]);
            const std::vector<vc::Chunk> frames = controller->HostFrames();
            if (frames.size() != std::stoul(w[3])) {
                Differs("frames sent to " + w[2], std::to_string(frames.size()), w[3]);
            } else if (n == 5) {
                if (w[4] != "identify" && w[4] != "mass-storage") {
                    return Fail("unknown command: " + w[4]);
                }
                const DeviceReport command =
                    BuildCommand(w[4] == "identify" ? cmdIdentify : cmdMassStorage);
                if (frames.empty() || frames.back() != vc::Chunk(command.begin(), command.end())) {
                    Fail("the last frame sent to " + w[2] + " is not the " + w[4] + " command");
                }
            }
        } else if (what == "blocked" && n == 3) {
            const auto controller = Named(w[2]);
            if (!controller) return Fail("no controller named " + w[2]);
            // A zero timeout turns this into a check of the present state rather than a wait.
            if (!controller->WaitForBlockedReader(std::chrono::milliseconds(0))) {
                Fail("the reader is not blocked reading " + w[2]);
            }
        } else if (what == "mutex" && n == 3 && w[2] == "free") {
            // Held still, the next tick on this thread would never return: stop here.
            if (!QueueMutexFree()) return Fail("the queue's mutex is held");
        } else if (what == "opened" && n == 3) {
            // Only the first serial the bus opened is compared; "(none)" stands for no controller
            // opened.
            const auto opened = vc::InProcessBus::Counters().openedSerials;
            const std::string seen = opened.empty() ? "(none)" : opened.front();
            if (seen != w[2]) Differs("the first controller opened", seen, w[2]);
        } else {
            return Fail("unknown expectation: " + what);
        }
        return true;
    }

    const Scenario& scenario_;
    WindowDriver& window_;
    const ScenarioStep* step_ = nullptr;
    std::map<std::string, std::shared_ptr<vc::Controller>> controllers_;
    std::vector<std::string> failures_;
    bool closed_ = false;
};

}  // namespace

// Throws on an unreadable file, on a scenario line without exactly one name, and on a step before
// any scenario; each step keeps its line number, counted from 1, for failure messages.
std::vector<Scenario> ReadScenarios(const std::string& path) {
    std::ifstream file(path);
    if (!file) throw std::runtime_error("cannot read " + path);
    std::vector<Scenario> scenarios;
    std::string text;
    for (int line = 1; std::getline(file, text); ++line) {
        // Drops a trailing CR, so files with CRLF line ends split into the same words.
        if (!text.empty() && text.back() == '\r') text.pop_back();
        std::vector<std::string> words = SplitWords(text, line);
        // Lines whose first word starts with # are comments.
        if (words.empty() || words[0][0] == '#') continue;
        if (words[0] == "scenario") {
            if (words.size() != 2) {
                throw std::runtime_error("line " + std::to_string(line) + ": scenario NAME");
            }
            scenarios.push_back(Scenario{words[1], {}});
        } else if (scenarios.empty()) {
            throw std::runtime_error("line " + std::to_string(line) + ": a step before a scenario");
        } else {
            scenarios.back().steps.push_back(ScenarioStep{line, std::move(words)});
        }
    }
    return scenarios;
}

// Any exception a step throws, such as stoi or stoul on a malformed number, ends that scenario
// with a single failure naming it instead of aborting the whole test run.
ScenarioResult RunScenario(const Scenario& scenario, WindowDriver& window) {
    try {
        return Run(scenario, window).Go();
    } catch (const std::exception& e) {
        return {{scenario.name + ": " + e.what()}, {}};
    }
}

}  // namespace ravavu::test
