/*
 * Reads the window cases file once into a single Tables value and hands its rows out through the
 * accessors declared in WindowCases.h. Read walks the file line by line and splits each line into
 * words. It picks the table from the first word and the word count, then uses a Reader bound to
 * that line number to turn words into numbers, hex, states, payloads and reports. Any bad word
 * throws with the file name and line. Data keeps the result in a function-local static, so the
 * first accessor call does the reading. If that read throws, the static stays uninitialised and
 * the next call tries again.
 */
#include "WindowCases.h"

#include <fstream>
#include <stdexcept>

#include "Controller.h"
#include "Words.h"

namespace ravavu::test {

namespace {

// Labels count as missing while empty, but colours need the have flags: any three numbers, zeros
// included, are a valid colour.
struct Tables {
    std::string startLabel, lostLabel;
    std::array<int, 3> rest{}, lost{};
    bool haveRest = false, haveLost = false;
    std::vector<LayoutRow> layout;
    std::vector<MassStorageCase> massStorage;
    std::vector<DeviceTextCase> deviceText;
    std::vector<DeviceTextCase> utf8Text;
    std::vector<IgnoredReportCase> ignored;
    std::vector<UniqueIdCase> uniqueId;
};

class Reader {
public:
    explicit Reader(int line) : line_(line) {}

    [[noreturn]] void Bad(const std::string& what) const {
        throw std::runtime_error(std::string(RAVAVU_WINDOW_CASES) + ", line " +
                                 std::to_string(line_) + ": " + what);
    }

    // stoi throws when the word has no leading number or the number is out of range. The used
    // check then rejects trailing text, e.g. "12x" parses as 12 with used 2, not 3, so it fails.
    int Int(const std::string& text) const {
        std::size_t used = 0;
        int value = 0;
        try {
            value = std::stoi(text, &used, 10);
        } catch (const std::exception&) {
            Bad("not a number: " + text);
        }
        if (used != text.size()) Bad("not a number: " + text);
        return value;
    }

    // The digit check rejects signs and a "0x" prefix before stoul sees the text. The eight-digit
    // limit keeps every accepted value within 32 bits.
    std::uint32_t Hex32(const std::string& text) const {
        if (text.empty() || text.size() > 8 ||
            text.find_first_not_of("0123456789abcdefABCDEF") != std::string::npos) {
            Bad("not hex: " + text);
        }
        return static_cast<std::uint32_t>(std::stoul(text, nullptr, 16));
    }

    // Each pair of digits becomes one byte, e.g. "0aFF" gives {0x0A, 0xFF}. An empty word gives no
    // bytes.
    std::vector<std::uint8_t> Bytes(const std::string& text) const {
        if (text.size() % 2 != 0) Bad("odd number of hex digits: " + text);
        std::vector<std::uint8_t> bytes;
        for (std::size_t i = 0; i < text.size(); i += 2) {
            bytes.push_back(static_cast<std::uint8_t>(Hex32(text.substr(i, 2))));
        }
        return bytes;
    }

    bool State(const std::string& text) const {
        if (text != "enabled" && text != "disabled") Bad("enabled or disabled: " + text);
        return text == "enabled";
    }

    // A device text's payload: quoted text, or hex:BYTES.
    std::string Payload(const std::string& text) const {
        // Only a "hex:" prefix at the very start switches to bytes, so "hex:" alone is an empty
        // payload. Any other word is taken literally.
        if (text.rfind("hex:", 0) != 0) return text;
        const std::vector<std::uint8_t> bytes = Bytes(text.substr(4));
        return std::string(bytes.begin(), bytes.end());
    }

    // Looks only at the words from index `from` on, so a caller can put its own fields first. Each
    // form is matched by its leading word and exact count. Any other combination reaches the final
    // Bad.
    DeviceReport Report(const std::vector<std::string>& w, std::size_t from) const {
        const std::size_t n = w.size() - from;
        if (n >= 2 && w[from] == "sealed") {
            if (n > 3) Bad("sealed CODE [PAYLOAD-HEX]");
            return Sealed(Hex32(w[from + 1]),
                          n == 3 ? Bytes(w[from + 2]) : std::vector<std::uint8_t>{});
        }
        if (n == 2 && w[from] == "command" && w[from + 1] == "identify") {
            return BuildCommand(cmdIdentify);
        }
        if (n >= 3 && w[from] == "text") {
            DeviceReport report = vc::Controller::TextReport(w[from + 1]);
            if (n == 3 && w[from + 2] == "swap-checksum") {
                std::reverse(report.begin() + kChecksumOffset, report.end());
                return report;
            }
            if (n == 5 && w[from + 2] == "xor") {
                const int byte = Int(w[from + 3]);
                if (byte < 0 || byte >= static_cast<int>(report.size()))
                    Bad("no byte " + w[from + 3]);
                report[static_cast<std::size_t>(byte)] ^=
                    static_cast<std::uint8_t>(Hex32(w[from + 4]));
                return report;
            }
        }
        // Bad is [[noreturn]], so control never falls off the end of this value-returning
        // function.
        Bad("unknown report");
    }

private:
    int line_;
};

Tables Read() {
    std::ifstream file(RAVAVU_WINDOW_CASES);
    if (!file) throw std::runtime_error(std::string("cannot read ") + RAVAVU_WINDOW_CASES);
    Tables t;
    std::string text;
    // Lines are counted from 1 so that Reader and SplitWords messages point at the file's own
    // line.
    for (int line = 1; std::getline(file, text); ++line) {
        // Dropping a trailing carriage return lets CRLF files parse exactly like LF files.
        if (!text.empty() && text.back() == '\r') text.pop_back();
        const std::vector<std::string> w = SplitWords(text, line);
        // Blank lines and lines whose first word starts with # are skipped before any table is
        // matched.
        if (w.empty() || w[0][0] == '#') continue;
        const Reader r(line);
        const std::string& table = w[0];
        const std::size_t n = w.size();
        // A row needs both its table word and its exact word count. A known table with the wrong
        // count falls through to "unknown row".
        if (table == "label" && n == 3 && (w[1] == "start" || w[1] == "lost")) {
            (w[1] == "start" ? t.startLabel : t.lostLabel) = w[2];
        } else if (table == "colour" && n == 5 && (w[1] == "rest" || w[1] == "lost")) {
            const std::array<int, 3> colour{r.Int(w[2]), r.Int(w[3]), r.Int(w[4])};
            (w[1] == "rest" ? t.rest : t.lost) = colour;
            (w[1] == "rest" ? t.haveRest : t.haveLost) = true;
        } else if (table == "layout" && n == 6) {
            t.layout.push_back({w[1], r.Int(w[2]), r.Int(w[3]), r.Int(w[4]), r.Int(w[5])});
        } else if (table == "mass-storage" && n == 7) {
            const std::uint32_t status = r.Hex32(w[3]);
            // The status is stored as one byte, so values above FF are rejected rather than cut
            // down.
            if (status > 0xFF) r.Bad("status above FF: " + w[3]);
            t.massStorage.push_back({w[1], r.Hex32(w[2]), static_cast<std::uint8_t>(status),
                                     r.State(w[4]), r.State(w[5]), w[6]});
        } else if (table == "device-text" && n == 4) {
            t.deviceText.push_back({w[1], r.Payload(w[2]), w[3]});
        } else if (table == "utf8-text" && n == 4) {
            t.utf8Text.push_back({w[1], r.Payload(w[2]), r.Payload(w[3])});
        } else if (table == "ignored" && n >= 3) {
            t.ignored.push_back({w[1], r.Report(w, 2)});
        } else if (table == "unique-id" && n == 4) {
            const std::vector<std::uint8_t> bytes = r.Bytes(w[2]);
            // UniqueIdCase::id holds exactly twelve bytes, and the copy below relies on this check
            // to stay in bounds.
            if (bytes.size() != 12) r.Bad("an ID is twelve bytes: " + w[2]);
            UniqueIdCase row{w[1], {}, w[3]};
            std::copy(bytes.begin(), bytes.end(), row.id.begin());
            t.uniqueId.push_back(row);
        } else {
            r.Bad("unknown row: " + text);
        }
    }
    // Runs only after the whole file is read, so the label and colour rows may appear anywhere,
    // even last.
    if (t.startLabel.empty() || t.lostLabel.empty() || !t.haveRest || !t.haveLost) {
        throw std::runtime_error(std::string(RAVAVU_WINDOW_CASES) +
                                 ": both labels and both colours are needed");
    }
    return t;
}

const Tables& Data() {
    // Initialised on the first call only; later calls return the same tables without reading the
    // file again.
    static const Tables tables = Read();
    return tables;
}

}  // namespace

const std::string& StartLabel() { return Data().startLabel; }
const std::string& LostLabel() { return Data().lostLabel; }
const std::array<int, 3>& RestColour() { return Data().rest; }
const std::array<int, 3>& LostColour() { return Data().lost; }
const std::vector<LayoutRow>& LayoutRows() { return Data().layout; }
const std::vector<MassStorageCase>& MassStorageCases() { return Data().massStorage; }
const std::vector<DeviceTextCase>& DeviceTextCases() { return Data().deviceText; }
const std::vector<DeviceTextCase>& Utf8TextCases() { return Data().utf8Text; }
const std::vector<IgnoredReportCase>& IgnoredReportCases() { return Data().ignored; }
const std::vector<UniqueIdCase>& UniqueIdCases() { return Data().uniqueId; }

}  // namespace ravavu::test
