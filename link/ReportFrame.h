// The 64-byte report exchanged with a Ravko controller in both directions, its checksum and its
// message codes. Everything here is pure and may be used from any thread.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace ravavu {

constexpr std::size_t kReportSize = 64;
constexpr std::size_t kCodeOffset = 1;                                  // bytes 1..4, big-endian
constexpr std::size_t kPayloadOffset = 5;                               // bytes 5..59
constexpr std::size_t kChecksumOffset = 60;                             // bytes 60..63, big-endian
constexpr std::size_t kPayloadSize = kChecksumOffset - kPayloadOffset;  // 55
constexpr std::uint8_t kHostReportNumber = 0x01;

// One report, always zero-filled on construction and moved by value.
using DeviceReport = std::array<std::uint8_t, kReportSize>;

// Host commands.
constexpr std::uint32_t cmdIdentify = 0xF00FABBC;
constexpr std::uint32_t cmdMassStorage = 0xF00FABC0;

// Device messages.
constexpr std::uint32_t kDeviceTextCode = 0xF00FE00A;

// CRC-32 as the STM32 CRC unit computes it: polynomial 0x04C11DB7, initial value 0xFFFFFFFF, no
// reflection, no final XOR, fed with little-endian 32-bit words. `length` is a multiple of 4; a
// trailing partial word is ignored. Table-driven, one table step per word.
std::uint32_t ReportCrc32(const std::uint8_t* data, std::size_t length);

// The same function computed bit by bit, as the unit does; the reference for ReportCrc32.
std::uint32_t ReportCrc32Bitwise(const std::uint8_t* data, std::size_t length);

std::uint32_t ReadBigEndian32(const std::uint8_t* bytes);
void WriteBigEndian32(std::uint8_t* bytes, std::uint32_t value);

// Bytes 1..4 read big-endian.
inline std::uint32_t MessageCode(const DeviceReport& report) {
    return ReadBigEndian32(report.data() + kCodeOffset);
}

// Bytes 60..63 read big-endian.
inline std::uint32_t StoredChecksum(const DeviceReport& report) {
    return ReadBigEndian32(report.data() + kChecksumOffset);
}

// True when ReportCrc32 of bytes 0..59 equals the stored checksum.
bool ChecksumOk(const DeviceReport& report);

// Writes ReportCrc32 of bytes 0..59 into bytes 60..63 (big-endian).
void SealReport(DeviceReport& report);

// A host command: report number 0x01, the code, a zero payload and the checksum.
DeviceReport BuildCommand(std::uint32_t code);

}  // namespace ravavu
