/*
 * Computes the report checksum, a CRC-32 over little-endian 32-bit words, and reads and writes a
 * report's big-endian fields. ChecksumOk and SealReport both run ReportCrc32 over bytes 0..59,
 * then compare the result with bytes 60..63 or store it there. BuildCommand seals last, so the
 * checksum covers the code it has just written.
 */
#include "ReportFrame.h"

namespace ravavu {
namespace {

constexpr std::uint32_t kPolynomial = 0x04C11DB7;

// Shifts the register left 32 times and XORs in the polynomial whenever a 1 leaves the top bit:
// one word of division with no new data fed in.
constexpr std::uint32_t ShiftOut32(std::uint32_t crc) {
    for (int bit = 0; bit < 32; ++bit) {
        crc = (crc & 0x80000000u) ? (crc << 1) ^ kPolynomial : (crc << 1);
    }
    return crc;
}

// The 32 shift steps that follow each XOR are linear over GF(2), so their effect on a register
// value is the XOR of their effects on its four bytes: Tables[k][b] = ShiftOut32(b << 8k).
struct CrcTables {
    std::uint32_t t[4][256];
};

constexpr CrcTables MakeTables() {
    CrcTables tables{};
    for (int k = 0; k < 4; ++k) {
        for (std::uint32_t b = 0; b < 256; ++b) {
            tables.t[k][b] = ShiftOut32(b << (8 * k));
        }
    }
    return tables;
}

constexpr CrcTables kTables = MakeTables();

// Byte 0 is the low byte: 01 02 03 04 loads as 0x04030201, unlike the big-endian code and checksum
// fields.
inline std::uint32_t LoadLittleEndian32(const std::uint8_t* p) {
    return std::uint32_t{p[0]} | std::uint32_t{p[1]} << 8 | std::uint32_t{p[2]} << 16 |
           std::uint32_t{p[3]} << 24;
}

}  // namespace

std::uint32_t ReportCrc32(const std::uint8_t* data, std::size_t length) {
    std::uint32_t crc = 0xFFFFFFFFu;
    // Only whole words are fed, so for a length of 0 to 3 the result stays 0xFFFFFFFF, and for a
    // length of 61 the last byte is skipped.
    for (std::size_t offset = 0; offset + 4 <= length; offset += 4) {
        crc ^= LoadLittleEndian32(data + offset);
        // Each register byte picks the table for its position. For crc = 0x12000034 the step is
        // t[3][0x12] ^ t[0][0x34], since t[2][0] and t[1][0] are ShiftOut32(0), which is 0.
        crc = kTables.t[3][crc >> 24] ^ kTables.t[2][(crc >> 16) & 0xFF] ^
              kTables.t[1][(crc >> 8) & 0xFF] ^ kTables.t[0][crc & 0xFF];
    }
    return crc;
}

std::uint32_t ReportCrc32Bitwise(const std::uint8_t* data, std::size_t length) {
    std::uint32_t crc = 0xFFFFFFFFu;
    for (std::size_t offset = 0; offset + 4 <= length; offset += 4) {
        crc ^= LoadLittleEndian32(data + offset);
        crc = ShiftOut32(crc);
    }
    return crc;
}

std::uint32_t ReadBigEndian32(const std::uint8_t* bytes) {
    return std::uint32_t{bytes[0]} << 24 | std::uint32_t{bytes[1]} << 16 |
           std::uint32_t{bytes[2]} << 8 | std::uint32_t{bytes[3]};
}

void WriteBigEndian32(std::uint8_t* bytes, std::uint32_t value) {
    bytes[0] = static_cast<std::uint8_t>(value >> 24);
    bytes[1] = static_cast<std::uint8_t>(value >> 16);
    bytes[2] = static_cast<std::uint8_t>(value >> 8);
    bytes[3] = static_cast<std::uint8_t>(value);
}

bool ChecksumOk(const DeviceReport& report) {
    return ReportCrc32(report.data(), kChecksumOffset) == StoredChecksum(report);
}

void SealReport(DeviceReport& report) {
    WriteBigEndian32(report.data() + kChecksumOffset, ReportCrc32(report.data(), kChecksumOffset));
}

DeviceReport BuildCommand(std::uint32_t code) {
    DeviceReport frame{};
    frame[0] = kHostReportNumber;
    WriteBigEndian32(frame.data() + kCodeOffset, code);
    SealReport(frame);
    return frame;
}

}  // namespace ravavu
