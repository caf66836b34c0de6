// What the main window must show, as tables that the window tests of both front ends run: the
// rows are stated here once, literally, and never derived from the product's own tables.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "Controller.h"
#include "ReportFrame.h"

namespace ravavu::test {

constexpr const char* kStartLabel = "WAITING FOR CONNECTION:";
constexpr const char* kLostLabel = "Waiting for device:";

// A report with a valid checksum: report number 1, `code`, `payload` from byte 5 on.
inline DeviceReport Sealed(std::uint32_t code, const std::vector<std::uint8_t>& payload = {}) {
    DeviceReport r{};
    r[0] = 0x01;
    WriteBigEndian32(r.data() + kCodeOffset, code);
    std::copy(payload.begin(), payload.end(), r.begin() + kPayloadOffset);
    SealReport(r);
    return r;
}

// Control positions and sizes within the parent's client area, at 96 dpi. Label1 sizes its width
// to its text.
struct LayoutRow {
    const char* control;
    int left, top, width, height;
};
inline const std::vector<LayoutRow>& LayoutRows() {
    static const std::vector<LayoutRow> rows = {
        {"Label1", 8, 4, 143, 13},       {"Edit1", 8, 19, 297, 21},    {"Button1", 8, 43, 86, 25},
        {"Panel1", 10, 74, 297, 119},    {"Button5", 16, 83, 265, 25}, {"Memo1", 8, 199, 299, 402},
        {"StatusBar1", 0, 611, 319, 21},
    };
    return rows;
}

// An announcement after one that left Button5 as `enabledBefore`.
struct MassStorageCase {
    const char* name;
    std::uint32_t code;
    std::uint8_t status;
    bool enabledBefore;
    bool enabledAfter;
    const char* label;
};
inline const std::vector<MassStorageCase>& MassStorageCases() {
    static const std::vector<MassStorageCase> cases = {
        {"M3_0xAA", 0xF00FE012, 0xAA, false, true, "Connected Ravko Tessa-M3 WX"},
        {"M3_0x00", 0xF00FE012, 0x00, true, false, "Connected Ravko Tessa-M3 WX"},
        {"M3_0x7F", 0xF00FE012, 0x7F, true, false, "Connected Ravko Tessa-M3 WX"},
        {"M3_0xAB", 0xF00FE012, 0xAB, true, false, "Connected Ravko Tessa-M3 WX"},
        {"P6_0xAA", 0xF00FE013, 0xAA, false, true, "Connected ravko Tessa-P6 WX"},
        {"M7_0xAA", 0xF00FE014, 0xAA, false, true, "Connected Ravko Tessa-M7 WX"},
        {"M9_0x55", 0xF00FE015, 0x55, true, false, "Connected Ravko Tessa-M9 WX"},
        {"Orbis_keeps_enabled", 0xF00FE00B, 0xAA, true, true, "Connected Ravko Orbis 7"},
        {"Orbis_keeps_disabled", 0xF00FE00B, 0xAA, false, false, "Connected Ravko Orbis 7"},
        {"K4_ignores_status", 0xF00FE00C, 0x00, true, true, "Connected Ravko Tessa-K4"},
        {"Dune", 0xF00FE00D, 0xAA, false, false, "Connected Ravko Dune Board v2.1"},
        {"K2", 0xF00FE00E, 0x00, true, true, "Connected Ravko Tessa-K2"},
    };
    return cases;
}

// A device text and the one log line it gives. ASCII only, so that the line reads the same in
// every code page; code-page-specific rows belong to the front end's own test.
struct DeviceTextCase {
    const char* name;
    std::string payload;
    std::string line;
};
inline const std::vector<DeviceTextCase>& DeviceTextCases() {
    static const std::vector<DeviceTextCase> cases = {
        {"abc_then_zero", std::string("abc\0zzz", 7), "USB: abc"},
        {"empty", std::string(), "USB: "},
        {"55_bytes_without_zero", std::string(55, 'w'), "USB: " + std::string(55, 'w')},
        {"line_breaks_stay_in_one_line", "a\nb\rc\r\nd", "USB: a b c  d"},
        {"markup_stays_text", "<b>x</b>&amp;", "USB: <b>x</b>&amp;"},
    };
    return cases;
}

// Reports that must change nothing.
struct IgnoredReportCase {
    const char* name;
    DeviceReport report;
};
inline std::vector<IgnoredReportCase> IgnoredReportCases() {
    DeviceReport badChecksum = vc::Controller::TextReport("bad");
    badChecksum[60] ^= 0x80;
    DeviceReport littleEndianChecksum = vc::Controller::TextReport("le");
    std::reverse(littleEndianChecksum.begin() + 60, littleEndianChecksum.end());
    return {
        {"bad_checksum", badChecksum},
        {"little_endian_checksum", littleEndianChecksum},
        {"one_below_text", Sealed(0xF00FE009, {'x'})},
        {"one_above_the_last_model", Sealed(0xF00FE016, {0xAA})},
        {"between_the_model_ranges", Sealed(0xF00FE00F, {0xAA})},
        {"zero", Sealed(0, {'x'})},
        {"host_identify", BuildCommand(cmdIdentify)},
    };
}

// Twelve ID bytes and the text of the ID box.
struct UniqueIdCase {
    const char* name;
    std::array<std::uint8_t, 12> id;
    std::string text;
};
inline const std::vector<UniqueIdCase>& UniqueIdCases() {
    static const std::vector<UniqueIdCase> cases = {
        {"counting",
         {0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0x09, 0x0A, 0x0B},
         "Unique ID: 000102030405060708090A0B"},
        {"all_ones",
         {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF},
         "Unique ID: " + std::string(24, 'F')},
        {"leading_zeros",
         {0x0F, 0x00, 0xF0, 0x0A, 0x0B, 0x0C, 0x0D, 0x0E, 0x0F, 0x1A, 0x2B, 0x3C},
         "Unique ID: 0F00F00A0B0C0D0E0F1A2B3C"},
    };
    return cases;
}

}  // namespace ravavu::test
