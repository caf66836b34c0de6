// The main window's scenarios (window.scenarios, see README.md), read once and run against any
// front end through a WindowDriver. Controllers are in-process virtual controllers the runner
// drives itself. User-interface thread only.
#pragma once

#include <array>
#include <chrono>
#include <functional>
#include <string>
#include <vector>

namespace ravavu::test {

// What a scenario does to a window and reads from it, as a user would see it.
class WindowDriver {
public:
    virtual ~WindowDriver() = default;
    virtual void Tick() = 0;
    virtual void ClickConnect() = 0;
    virtual void ClickMassStorage() = 0;
    // Runs the window's event loop until `done` holds; false when `timeout` passed first.
    virtual bool RunUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout) = 0;
    virtual std::string Label() = 0;
    virtual std::string IdText() = 0;
    virtual std::vector<std::string> LogLines() = 0;
    virtual bool MassStorageEnabled() = 0;
    virtual std::array<int, 3> Background() = 0;  // red, green, blue

    // Whether the front end has what a scenario's `requires` names (see README.md).
    virtual bool Supports(const std::string& capability) = 0;
    // Timer1 runs on its own from the event loop (so that an exception from a tick goes the
    // platform's way), or stops again.
    virtual void StartTimer() = 0;
    virtual void StopTimer() = 0;
    // The window's next log line raises std::runtime_error(message) instead of being shown, as
    // a failing handler would.
    virtual void FailNextLogLine(const std::string& message) = 0;
    // Runs the event loop until the exception display opens, then calls `underIt` with its text
    // from the display's own loop (so the window's loop goes on while it runs), and closes the
    // display once it returns. False when no display opened (and closed again) within `timeout`.
    virtual bool UnderExceptionDisplay(const std::function<void(const std::string&)>& underIt,
                                       std::chrono::milliseconds timeout) = 0;
    // Closes the window as the user does and destroys it, as the program does once its loop has
    // ended. True when the close ended the message loop with exit code 0.
    virtual bool CloseWindow() = 0;
    // Waits up to `timeout` for the reader thread to end; true if it did.
    virtual bool ReaderEnded(std::chrono::milliseconds timeout) = 0;
};

struct ScenarioStep {
    int line = 0;  // in the file, for messages
    std::vector<std::string> words;
};

struct Scenario {
    std::string name;
    std::vector<ScenarioStep> steps;
};

// The scenarios of a file; throws std::runtime_error when it cannot be read or a line is
// malformed.
std::vector<Scenario> ReadScenarios(const std::string& path);

struct ScenarioResult {
    std::vector<std::string> failures;  // what differed from the expectations (none: passed)
    std::string skipped;  // why the front end cannot run it (its `requires`); empty: it ran
};

// Runs one scenario against a fresh window with a clean link and an empty bus. Stops at the
// first step that cannot go on.
ScenarioResult RunScenario(const Scenario& scenario, WindowDriver& window);

}  // namespace ravavu::test
