// What the receive path must do with a report, worked out here without the product's own code,
// and the input format the fuzzers share.
//
// Input: byte 0 is a reseal mask, then 64-byte reports (a short last one is zero-filled). Report i
// is sealed before it is handed over when bit (i % 8) of the mask is set, so that most inputs get
// past the checksum; with the bit clear the fuzzer has to find a valid checksum itself.
#pragma once

#include <QString>
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <vector>

#include "DeviceText.h"
#include "ReportFrame.h"
#include "WindowStates.h"

namespace ravavu::fuzz {

// Bounds the work per input; longer inputs are cut.
constexpr std::size_t kMaxReports = 64;

// Prints why the run is wrong and aborts, so that libFuzzer keeps the input.
[[noreturn]] inline void Fail(const char* what, const QString& detail = QString()) {
    std::fprintf(stderr, "INVARIANT VIOLATED: %s [%s]\n", what, detail.toUtf8().constData());
    std::fflush(stderr);
    std::abort();
}

inline void Check(bool ok, const char* what, const QString& detail = QString()) {
    if (!ok) Fail(what, detail);
}

// The checksum as the controller's CRC unit computes it, one bit at a time: polynomial
// 0x04C11DB7, initial value 0xFFFFFFFF, no reflection, no final XOR, little-endian 32-bit words.
inline std::uint32_t ExpectedCrc(const std::uint8_t* data, std::size_t length) {
    std::uint32_t crc = 0xFFFFFFFFu;
    for (std::size_t i = 0; i + 4 <= length; i += 4) {
        crc ^= std::uint32_t{data[i]} | std::uint32_t{data[i + 1]} << 8 |
               std::uint32_t{data[i + 2]} << 16 | std::uint32_t{data[i + 3]} << 24;
        for (int bit = 0; bit < 32; ++bit) {
            crc = (crc & 0x80000000u) ? (crc << 1) ^ 0x04C11DB7u : crc << 1;
        }
    }
    return crc;
}

inline std::uint32_t Be32(const std::uint8_t* p) {
    return std::uint32_t{p[0]} << 24 | std::uint32_t{p[1]} << 16 | std::uint32_t{p[2]} << 8 |
           std::uint32_t{p[3]};
}

struct KnownModel {
    std::uint32_t code;
    const char* text;
    bool decidesMassStorage;
};

// Written out again rather than taken from the product, so that a wrong row there shows.
constexpr KnownModel kKnownModels[] = {
    {0xF00FE00B, "Connected Ravko Orbis 7", false},
    {0xF00FE00C, "Connected Ravko Tessa-K4", false},
    {0xF00FE00D, "Connected Ravko Dune Board v2.1", false},
    {0xF00FE00E, "Connected Ravko Tessa-K2", false},
    {0xF00FE012, "Connected Ravko Tessa-M3 WX", true},
    {0xF00FE013, "Connected ravko Tessa-P6 WX", true},
    {0xF00FE014, "Connected Ravko Tessa-M7 WX", true},
    {0xF00FE015, "Connected Ravko Tessa-M9 WX", true},
};

constexpr std::uint32_t kTextCode = 0xF00FE00A;

inline const KnownModel* FindKnownModel(std::uint32_t code) {
    for (const auto& m : kKnownModels) {
        if (m.code == code) return &m;
    }
    return nullptr;
}

inline bool IsKnownModelText(const QString& text) {
    for (const auto& m : kKnownModels) {
        if (text == QString::fromLatin1(m.text)) return true;
    }
    return false;
}

// "Unique ID: " and 24 upper-case hex digits.
inline bool IsUniqueIdText(const QString& text) {
    static const QString kPrefix = QStringLiteral("Unique ID: ");
    if (text.size() != 35 || !text.startsWith(kPrefix)) return false;
    for (qsizetype i = kPrefix.size(); i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (!((c >= u'0' && c <= u'9') || (c >= u'A' && c <= u'F'))) return false;
    }
    return true;
}

// What one report must do to the window: nothing, one log line or one identified state.
struct Effect {
    enum Kind { None, Log, Identified } kind = None;
    QString text;      // the log line, or the model text
    QString uniqueId;  // Identified only
    MassStorageSwitch massStorage = MassStorageSwitch::Unchanged;
};

// The system's 8-bit text as the window shows it.
inline QString WindowText(std::string_view bytes) {
    const std::u32string text = DecodeUtf8(bytes);
    return QString::fromUcs4(text.data(), static_cast<qsizetype>(text.size()));
}

inline Effect ExpectedEffect(const DeviceReport& r) {
    Effect e;
    if (ExpectedCrc(r.data(), 60) != Be32(r.data() + 60)) return e;
    const std::uint32_t code = Be32(r.data() + 1);
    const std::uint8_t* payload = r.data() + 5;
    if (code == kTextCode) {
        int length = 0;
        while (length < 55 && payload[length] != 0) ++length;
        e.kind = Effect::Log;
        e.text = QStringLiteral("USB: ") + WindowText({reinterpret_cast<const char*>(payload),
                                                       static_cast<std::size_t>(length)});
        return e;
    }
    const KnownModel* model = FindKnownModel(code);
    if (model == nullptr) return e;
    e.kind = Effect::Identified;
    e.text = QString::fromLatin1(model->text);
    e.uniqueId = QStringLiteral("Unique ID: ");
    static const char kDigits[] = "0123456789ABCDEF";
    for (int i = 1; i <= 12; ++i) {
        e.uniqueId += QLatin1Char(kDigits[payload[i] / 16]);
        e.uniqueId += QLatin1Char(kDigits[payload[i] % 16]);
    }
    if (model->decidesMassStorage) {
        e.massStorage =
            payload[0] == 0xAA ? MassStorageSwitch::Allowed : MassStorageSwitch::Refused;
    }
    return e;
}

// The reports an input holds, sealed where its mask says.
inline std::vector<DeviceReport> ReportsOf(const std::uint8_t* data, std::size_t size) {
    std::vector<DeviceReport> reports;
    if (size < 2) return reports;
    const std::uint8_t mask = data[0];
    ++data;
    --size;
    for (std::size_t i = 0; i < kMaxReports && i * kReportSize < size; ++i) {
        DeviceReport r{};
        const std::size_t n = std::min(kReportSize, size - i * kReportSize);
        std::copy(data + i * kReportSize, data + i * kReportSize + n, r.begin());
        if (mask & (1u << (i % 8))) SealReport(r);
        reports.push_back(r);
    }
    return reports;
}

// A log line as the window may show it: "USB: " and at most 55 characters of device text,
// which stops at the first zero byte.
inline void CheckLogLine(const QString& line) {
    Check(line.startsWith(QStringLiteral("USB: ")), "log line without the USB: prefix", line);
    Check(line.size() <= 5 + 55, "log line longer than 5 + 55 characters", line);
    Check(!line.contains(QChar(u'\0')), "log line holds a NUL", line);
}

}  // namespace ravavu::fuzz
