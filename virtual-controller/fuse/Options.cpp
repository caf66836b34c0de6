/*
 * Turns the command line into an Options value and provides the parsers it relies on: bounded
 * numbers in decimal or 0x hex, hex byte strings, fault kinds with an optional period, model names
 * or codes, and serials that count up per controller. ParseOptions walks argv once. Flag options
 * set booleans, the others consume the next argument, and the argument after "--", or the first
 * one not starting with "--", begins the command. Every failure comes back as a one-line message
 * and success as an empty string.
 */
#include "Options.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>

namespace ravavu::vc {
namespace {

struct ModelName {
    const char* name;
    std::uint32_t code;
};

// The announcement codes the firmware of each model sends.
constexpr ModelName kModels[] = {
    {"orbis-7", 0xF00FE00B},     {"tessa-k4", 0xF00FE00C},    {"dune-board-v2.1", 0xF00FE00D},
    {"tessa-k2", 0xF00FE00E},    {"tessa-m3-wx", 0xF00FE012}, {"tessa-p6-wx", 0xF00FE013},
    {"tessa-m7-wx", 0xF00FE014}, {"tessa-m9-wx", 0xF00FE015},
};

// Lowercases the text, turns spaces and underscores into hyphens and drops a leading "ravko-", so
// "Ravko Tessa_M3 WX" becomes "tessa-m3-wx".
std::string Normalised(std::string text) {
    for (char& c : text) {
        c = c == ' ' || c == '_' ? '-'
                                 : static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    if (text.rfind("ravko-", 0) == 0) text.erase(0, 6);
    return text;
}

}  // namespace

// The returned pointer refers to a string literal and stays valid for the whole program.
const char* UsageText() {
    return R"(Usage: virtual-controller [OPTIONS] -- COMMAND [ARGS...]

Runs COMMAND in a private mount namespace in which virtual Ravko LED controllers (USB HID
0483:5750) appear as hidraw devices to the unchanged hidapi (hidraw back end), and exits with
COMMAND's exit status (128+N when it died of signal N). Needs root, /dev/fuse and permission to
create a mount namespace; otherwise says why in one line and exits with 77.

Controller:
  --model CODE|NAME       announcement code (0xF00FE012) or model name (tessa-m3-wx, orbis-7,
                          tessa-k4, dune-board-v2.1, tessa-k2, tessa-p6-wx, tessa-m7-wx,
                          tessa-m9-wx); default tessa-m3-wx
  --status BYTE           status byte of the announcement (default 0xAA)
  --unique-id HEX         12-byte unique ID as 24 hex digits
  --serial TEXT           serial number (default RVK000001)
  --count N               number of controllers, 1..64 (default 1); serials and unique IDs
                          count up, the enumeration order is that of the count
  --no-identify-answer    ignore the identify command
  --no-mass-storage-unplug  stay on the bus after the mass-storage command
  --failing-opens N       the first N opens fail (EACCES)

Messages and faults (every controller):
  --text MSG              send a text message periodically; repeat to send several in turn;
                          {n} in MSG becomes a running count
  --text-interval-ms N    period of the text messages (default 1000)
  --flood HZ              send numbered text messages ("flood N") at HZ a second
  --fault KIND[:EVERY]    spoil every EVERY-th report (default 1): checksum, le-checksum,
                          report-number, short, empty, garbage, none
  --unplug-after N        leave the bus right after the N-th report
  --replug-after-ms N     come back N ms after every unplug
  --first-open-ms N       answer an open of a controller that no file has open N ms late, as
                          the kernel's usbhid waits 50 ms when it starts a device's input

Scripting:
  --log FILE|-            write every frame the host wrote, in hex, one a line
  --events FILE|-         write an event log (open, close, read, read-waiting, host-frame,
                          plugged, unplugged, control, ...)
  --control PATH          read line commands from the FIFO at PATH (created if missing):
                            text MSG | announce | send-hex HEX | spoil KIND MSG |
                            garbage N | flood HZ | fault KIND[:EVERY] | unplug-after N |
                            unplug | replug | refuse-writes on|off |
                            detach all | reattach |
                            attach NAME [model=HEX|NAME] [status=HEX] [id=HEX24]
                                        [serial=TEXT] [product=TEXT] [failing-opens=N]
                                        [identify=no]
                          "@N " before a command addresses controller N only (1-based, in
                          the order of creation), "@NAME " the newest attached as NAME;
                          detach takes controllers off the bus with their open files still
                          served, reattach puts them back
  --udev-events           run in a private network namespace too, and there send the udev
                          "add" and "remove" messages of controllers that come and go (for
                          libudev monitors, such as Wine's HID bus)
  --check                 only check that this machine can host controllers (0 or 77)
  --help                  this text

COMMAND sees SYSTEMD_DEVICE_VERIFY_SYSFS=0 (libudev must accept the tree) and RAVKO_VC_EVENTS,
RAVKO_VC_LOG, RAVKO_VC_CONTROL (absolute paths, when given), RAVKO_VC_COUNT and, with
--udev-events, RAVKO_VC_UDEV_EVENTS=1.
)";
}

// Base 16 is used only with a 0x prefix followed by at least one more character. "0x" alone is
// parsed as decimal and fails at the x, and "010" is decimal 10, not octal.
std::optional<long long> ParseNumber(const std::string& text, long long min, long long max) {
    if (text.empty()) return std::nullopt;
    char* end = nullptr;
    const bool hex = text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X');
    const long long value = std::strtoll(text.c_str(), &end, hex ? 16 : 10);
    // Trailing text such as "12ms" is rejected, and an out-of-range value is clamped by strtoll
    // and then fails the bound check of every caller here.
    if (end == nullptr || *end != '\0' || value < min || value > max) return std::nullopt;
    return value;
}

// Spaces, colons and tabs are skipped anywhere, even inside a byte, so "0A:1b" and "0 A1 b" both
// give 0x0A 0x1B. An odd number of digits fails.
std::optional<std::vector<std::uint8_t>> ParseHex(const std::string& text) {
    std::vector<std::uint8_t> bytes;
    std::string digits;
    for (char c : text) {
        if (c == ' ' || c == ':' || c == '\t') continue;
        if (!std::isxdigit(static_cast<unsigned char>(c))) return std::nullopt;
        digits.push_back(c);
    }
    if (digits.size() % 2 != 0) return std::nullopt;
    for (std::size_t i = 0; i < digits.size(); i += 2) {
        // Each substring is exactly two hex digits, so stoi always succeeds.
        bytes.push_back(static_cast<std::uint8_t>(std::stoi(digits.substr(i, 2), nullptr, 16)));
    }
    return bytes;
}

// Parses KIND or KIND:EVERY, so "garbage:5" gives Garbage every 5 and "checksum" gives every 1,
// while "checksum:0" fails. every is written before the kind is checked, so it can change even
// when false is returned.
bool ParseFault(const std::string& text, Fault& fault, int& every) {
    static const std::pair<const char*, Fault> kKinds[] = {
        {"none", Fault::None},
        {"checksum", Fault::BadChecksum},
        {"le-checksum", Fault::LittleEndianChecksum},
        {"report-number", Fault::BadReportNumber},
        {"short", Fault::Short},
        {"empty", Fault::Empty},
        {"garbage", Fault::Garbage},
    };
    const auto colon = text.find(':');
    const std::string kind = text.substr(0, colon);
    every = 1;
    if (colon != std::string::npos) {
        const auto n = ParseNumber(text.substr(colon + 1), 1, 1000000);
        if (!n) return false;
        every = static_cast<int>(*n);
    }
    for (const auto& [name, value] : kKinds) {
        if (kind == name) {
            fault = value;
            return true;
        }
    }
    return false;
}

std::optional<std::uint32_t> ParseModel(const std::string& text) {
    // A number is tried first, so "0xF00FE012" is taken as a code as written; only text that is
    // not a number is matched against the model names.
    if (auto code = ParseNumber(text, 0, 0xFFFFFFFFLL)) return static_cast<std::uint32_t>(*code);
    const std::string name = Normalised(text);
    for (const auto& model : kModels) {
        if (name == model.name) return model.code;
    }
    return std::nullopt;
}

// Slot 0 keeps the serial. Otherwise the trailing digits are increased by the slot with their
// width kept, so "RVK000001" at slot 2 gives "RVK000003" and "X9" at slot 1 gives "X10". A serial
// with no trailing digits gets a suffix instead, so "ABC" at slot 1 gives "ABC-2".
std::string NthSerial(const std::string& first, int slot) {
    if (slot == 0) return first;
    std::size_t digits = first.size();
    while (digits > 0 && std::isdigit(static_cast<unsigned char>(first[digits - 1]))) --digits;
    if (digits == first.size()) return first + "-" + std::to_string(slot + 1);
    const std::string number = first.substr(digits);
    std::string next = std::to_string(std::stoull(number) + static_cast<unsigned>(slot));
    if (next.size() < number.size()) next.insert(0, number.size() - next.size(), '0');
    return first.substr(0, digits) + next;
}

std::string ParseOptions(int argc, char** argv, Options& options) {
    int i = 1;
    // Consumes the following argument by advancing i, so the loop's own increment then moves past
    // the value.
    auto value = [&](const std::string& name) -> std::optional<std::string> {
        if (i + 1 >= argc) return std::nullopt;
        (void)name;
        return std::string(argv[++i]);
    };
    for (; i < argc; ++i) {
        const std::string arg = argv[i];
        // i is moved past "--", so the command starts at the following argument.
        if (arg == "--") {
            ++i;
            break;
        }
        // Help ends parsing at once, and later arguments are neither checked nor collected.
        if (arg == "--help" || arg == "-h") {
            options.help = true;
            return {};
        }
        if (arg == "--check") {
            options.check = true;
            continue;
        }
        if (arg == "--udev-events") {
            options.udevEvents = true;
            continue;
        }
        if (arg == "--no-identify-answer") {
            options.controller.answerIdentify = false;
            continue;
        }
        if (arg == "--no-mass-storage-unplug") {
            options.controller.unplugOnMassStorage = false;
            continue;
        }
        // Any argument not starting with "--", including a single-dash one other than -h, begins
        // the command, and parsing of options stops there.
        if (arg.rfind("--", 0) != 0) break;  // the command, without "--"
        const auto v = value(arg);
        if (!v) return arg + " needs a value";
        const std::string bad = "bad value for " + arg + ": " + *v;
        if (arg == "--model") {
            const auto code = ParseModel(*v);
            if (!code) return bad;
            options.controller.announcementCode = *code;
        } else if (arg == "--status") {
            const auto n = ParseNumber(*v, 0, 255);
            if (!n) return bad;
            options.controller.status = static_cast<std::uint8_t>(*n);
        } else if (arg == "--unique-id") {
            const auto bytes = ParseHex(*v);
            // The hex must give exactly as many bytes as the unique ID holds, 12 bytes by the
            // usage text.
            if (!bytes || bytes->size() != options.controller.uniqueId.size()) return bad;
            std::copy(bytes->begin(), bytes->end(), options.controller.uniqueId.begin());
        } else if (arg == "--serial") {
            if (v->empty() || v->find('\n') != std::string::npos) return bad;
            options.controller.serial = *v;
        } else if (arg == "--count") {
            const auto n = ParseNumber(*v, 1, 64);
            if (!n) return bad;
            options.count = static_cast<int>(*n);
        } else if (arg == "--failing-opens") {
            const auto n = ParseNumber(*v, 0, 1000000);
            if (!n) return bad;
            options.controller.failingOpens = static_cast<int>(*n);
        } else if (arg == "--text") {
            options.texts.push_back(*v);
        } else if (arg == "--text-interval-ms") {
            const auto n = ParseNumber(*v, 1, 86400000);
            if (!n) return bad;
            options.textIntervalMs = static_cast<int>(*n);
        } else if (arg == "--flood") {
            // Fractional rates are allowed, so "0.5" is one message every two seconds. NaN fails
            // !(hz >= 0), and negative values and values above 1e6 are refused.
            char* end = nullptr;
            const double hz = std::strtod(v->c_str(), &end);
            if (end == v->c_str() || *end != '\0' || !(hz >= 0) || hz > 1e6) return bad;
            options.floodHz = hz;
        } else if (arg == "--fault") {
            if (!ParseFault(*v, options.fault, options.faultEvery)) return bad;
        } else if (arg == "--unplug-after") {
            const auto n = ParseNumber(*v, 0, 1000000000);
            if (!n) return bad;
            options.unplugAfterReports = static_cast<int>(*n);
        } else if (arg == "--replug-after-ms") {
            const auto n = ParseNumber(*v, 0, 86400000);
            if (!n) return bad;
            options.replugAfterMs = static_cast<int>(*n);
        } else if (arg == "--first-open-ms") {
            const auto n = ParseNumber(*v, 0, 60000);
            if (!n) return bad;
            options.firstOpenMs = static_cast<int>(*n);
        } else if (arg == "--log") {
            options.logPath = *v;
        } else if (arg == "--events") {
            options.eventsPath = *v;
        } else if (arg == "--control") {
            options.controlPath = *v;
        } else {
            return "unknown option " + arg;
        }
    }
    // Everything left is passed to the command as it is, even arguments that start with "--".
    for (; i < argc; ++i) options.command.push_back(argv[i]);
    // Only --check may run without a command.
    if (options.command.empty() && !options.check) return "no command given (-- COMMAND...)";
    return {};
}

}  // namespace ravavu::vc
