// The scenarios as test parameters, for the gtest runners of each front end.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Scenarios.h"

namespace ravavu::test {

// The file's scenarios; one that fails with the reason when the file cannot be read.
inline std::vector<Scenario> ScenarioCases() {
    try {
        return ReadScenarios(RAVAVU_WINDOW_SCENARIOS);
    } catch (const std::exception& e) {
        return {Scenario{"unreadable", {ScenarioStep{0, {"unreadable:", e.what()}}}}};
    }
}

inline std::string ScenarioName(const ::testing::TestParamInfo<Scenario>& info) {
    return info.param.name;
}

}  // namespace ravavu::test

namespace ravavu::test {
inline void PrintTo(const Scenario& scenario, std::ostream* out) { *out << scenario.name; }
}  // namespace ravavu::test
