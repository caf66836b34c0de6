// Prints the window's case tables (tests/scenarios/window.cases) as JSON, so that the page's
// tests run the very rows the other windows run. Reports go out as hex, ready for the virtual
// controller's `send-hex`.
#include <cstdio>
#include <string>

#include "WindowCases.h"

namespace {

using namespace ravavu;
using namespace ravavu::test;

// Two uppercase hex digits per byte, high nibble first, with no separators: bytes 0x0A and 0xFF
// give "0AFF", and an empty report gives an empty string.
std::string Hex(const DeviceReport& report) {
    static const char kDigits[] = "0123456789ABCDEF";
    std::string text;
    for (const std::uint8_t byte : report) {
        text.push_back(kDigits[byte >> 4]);
        text.push_back(kDigits[byte & 0x0F]);
    }
    return text;
}

std::string Json(const std::string& text) {
    std::string out = "\"";
    // Taken as unsigned char so that bytes of 0x80 and above compare as large values and are
    // copied as they are, instead of counting as control characters.
    for (const unsigned char c : text) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c < 0x20 || c == 0x7F) {  // the rest is UTF-8, as the JSON text is
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\u%04x", c);
            out += escaped;
        } else {
            out += static_cast<char>(c);
        }
    }
    return out + "\"";
}

// A payload of 13 bytes: the status byte first, then the 12 id bytes in their order.
std::vector<std::uint8_t> Announcement(std::uint8_t status,
                                       const std::array<std::uint8_t, 12>& id) {
    std::vector<std::uint8_t> payload(1 + id.size());
    payload[0] = status;
    std::copy(id.begin(), id.end(), payload.begin() + 1);
    return payload;
}

}  // namespace

// Writes one JSON object to standard output, key by key in the order of the printf calls; every
// value comes from the shared case tables or from reports built here with Sealed.
int main() {
    // One fixed id for every announcement except the uniqueId rows, which carry their own.
    const std::array<std::uint8_t, 12> anyId{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
    std::printf("{\n \"startLabel\": %s,\n \"lostLabel\": %s,\n", Json(StartLabel()).c_str(),
                Json(LostLabel()).c_str());
    for (const auto& [key, colour] :
         {std::make_pair("restColour", RestColour()), std::make_pair("lostColour", LostColour())}) {
        std::printf(" \"%s\": [%d, %d, %d],\n", key, colour[0], colour[1], colour[2]);
    }
    // Reports that leave Button5 enabled or disabled before a row's own announcement.
    std::printf(" \"enable\": \"%s\",\n \"disable\": \"%s\",\n",
                Hex(Sealed(0xF00FE012, Announcement(0xAA, anyId))).c_str(),
                Hex(Sealed(0xF00FE012, Announcement(0x00, anyId))).c_str());

    std::printf(" \"layout\": [");
    // Empty before the first row and a comma after it, so rows are joined with no trailing comma,
    // which JSON would reject.
    const char* separator = "";
    for (const auto& row : LayoutRows()) {
        std::printf(
            "%s\n  {\"control\": %s, \"left\": %d, \"top\": %d, \"width\": %d, \"height\": %d}",
            separator, Json(row.control).c_str(), row.left, row.top, row.width, row.height);
        separator = ",";
    }
    std::printf("\n ],\n \"massStorage\": [");
    separator = "";
    for (const auto& row : MassStorageCases()) {
        std::printf(
            "%s\n  {\"name\": %s, \"report\": \"%s\", \"enabledBefore\": %s, "
            "\"enabledAfter\": %s, \"label\": %s}",
            separator, Json(row.name).c_str(),
            Hex(Sealed(row.code, Announcement(row.status, anyId))).c_str(),
            row.enabledBefore ? "true" : "false", row.enabledAfter ? "true" : "false",
            Json(row.label).c_str());
        separator = ",";
    }
    std::printf("\n ],\n \"deviceText\": [");
    separator = "";
    // The page's 8-bit code page is UTF-8: its rows too.
    std::vector<DeviceTextCase> deviceText = DeviceTextCases();
    // Both tables go out as one list, the DeviceTextCases rows first.
    deviceText.insert(deviceText.end(), Utf8TextCases().begin(), Utf8TextCases().end());
    for (const auto& row : deviceText) {
        const std::vector<std::uint8_t> payload(row.payload.begin(), row.payload.end());
        std::printf("%s\n  {\"name\": %s, \"report\": \"%s\", \"line\": %s}", separator,
                    Json(row.name).c_str(), Hex(Sealed(kDeviceTextCode, payload)).c_str(),
                    Json(row.line).c_str());
        separator = ",";
    }
    std::printf("\n ],\n \"ignored\": [");
    separator = "";
    // These rows hold their whole report, so it is printed as it is instead of being built with
    // Sealed.
    for (const auto& row : IgnoredReportCases()) {
        std::printf("%s\n  {\"name\": %s, \"report\": \"%s\"}", separator, Json(row.name).c_str(),
                    Hex(row.report).c_str());
        separator = ",";
    }
    std::printf("\n ],\n \"uniqueId\": [");
    separator = "";
    for (const auto& row : UniqueIdCases()) {
        std::printf("%s\n  {\"name\": %s, \"report\": \"%s\", \"text\": %s}", separator,
                    Json(row.name).c_str(),
                    Hex(Sealed(0xF00FE00B, Announcement(0x00, row.id))).c_str(),
                    Json(row.text).c_str());
        separator = ",";
    }
    // Closes the last array and the object; the exit status is 0.
    std::printf("\n ]\n}\n");
    return 0;
}
