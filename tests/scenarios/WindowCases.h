// What the main window must show, as tables that the window tests of every front end run. The
// rows are data (window.cases, see README.md), read once; stated there literally, never derived
// from the program's own tables.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "ReportFrame.h"

namespace ravavu::test {

// A report with a valid checksum: report number 1, `code`, `payload` from byte 5 on.
inline DeviceReport Sealed(std::uint32_t code, const std::vector<std::uint8_t>& payload = {}) {
    DeviceReport r{};
    r[0] = 0x01;
    WriteBigEndian32(r.data() + kCodeOffset, code);
    std::copy(payload.begin(), payload.end(), r.begin() + kPayloadOffset);
    SealReport(r);
    return r;
}

// The label at start and once a controller is lost.
const std::string& StartLabel();
const std::string& LostLabel();

// The background at rest and for the tick the controller was lost in: red, green, blue.
const std::array<int, 3>& RestColour();
const std::array<int, 3>& LostColour();

// Control positions and sizes within the parent's client area, at 96 dpi. Label1 sizes its width
// to its text.
struct LayoutRow {
    std::string control;
    int left, top, width, height;
};
const std::vector<LayoutRow>& LayoutRows();

// An announcement after one that left Button5 as `enabledBefore`.
struct MassStorageCase {
    std::string name;
    std::uint32_t code;
    std::uint8_t status;
    bool enabledBefore;
    bool enabledAfter;
    std::string label;
};
const std::vector<MassStorageCase>& MassStorageCases();

// A device text and the one log line it gives.
struct DeviceTextCase {
    std::string name;
    std::string payload;
    std::string line;
};
const std::vector<DeviceTextCase>& DeviceTextCases();
// The same where the system's 8-bit code page is UTF-8: Linux and the page, not Windows.
const std::vector<DeviceTextCase>& Utf8TextCases();

// Reports that must change nothing.
struct IgnoredReportCase {
    std::string name;
    DeviceReport report;
};
const std::vector<IgnoredReportCase>& IgnoredReportCases();

// Twelve ID bytes and the text of the ID box.
struct UniqueIdCase {
    std::string name;
    std::array<std::uint8_t, 12> id;
    std::string text;
};
const std::vector<UniqueIdCase>& UniqueIdCases();

}  // namespace ravavu::test
