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

// Runs one scenario against a fresh window with a clean link and an empty bus; returns what
// differed from the expectations (empty: passed). Stops at the first step that cannot go on.
std::vector<std::string> RunScenario(const Scenario& scenario, WindowDriver& window);

}  // namespace ravavu::test
