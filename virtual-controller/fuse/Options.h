// The command line of virtual-controller.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "Controller.h"

namespace ravavu::vc {

struct Options {
    ControllerConfig controller;  // the first controller; the others differ in serial and ID
    int count = 1;
    std::vector<std::string> texts;  // sent in turn; "{n}" becomes a running count
    int textIntervalMs = 1000;
    double floodHz = 0;
    Fault fault = Fault::None;
    int faultEvery = 1;
    int unplugAfterReports = 0;
    int replugAfterMs = -1;  // < 0: stay unplugged
    int firstOpenMs = 0;     // a controller's first open is answered this late (usbhid's wait)
    std::string logPath;
    std::string eventsPath;
    std::string controlPath;
    bool udevEvents = false;  // a private network namespace, and udev messages in it
    bool check = false;
    bool help = false;
    std::vector<std::string> command;
};

// Empty on success, otherwise what is wrong (one line).
std::string ParseOptions(int argc, char** argv, Options& options);
const char* UsageText();

// Fault kinds by name: none, checksum, le-checksum, report-number, short, empty, garbage; with
// an optional ":EVERY".
bool ParseFault(const std::string& text, Fault& fault, int& every);
// An announcement code in hex or a model name such as "tessa-m3-wx" or "Tessa-M3 WX".
std::optional<std::uint32_t> ParseModel(const std::string& text);
// Whole decimal or 0x-prefixed hex number in [min, max].
std::optional<long long> ParseNumber(const std::string& text, long long min, long long max);
// Hex digits (spaces and colons allowed between bytes) to bytes.
std::optional<std::vector<std::uint8_t>> ParseHex(const std::string& text);

// The serial of the controller in `slot`: the trailing number of `first` counted up, or "-N"
// added when it has none.
std::string NthSerial(const std::string& first, int slot);

}  // namespace ravavu::vc
