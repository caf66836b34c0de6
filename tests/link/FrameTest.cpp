/*
 * Checks the report framing against fixed bytes. ReportCrc32 (table-driven) and ReportCrc32Bitwise
 * are compared with reference values, with each other on random input, and with an independent
 * CRC-32/MPEG-2 computed over word-swapped bytes. BuildCommand is checked byte for byte: report
 * number 1 in byte 0, the code most-significant first in bytes 1 to 4, and the checksum in bytes
 * 60 to 63. ChecksumOk is then tried on reports that SealReport sealed and on reports altered
 * afterwards, to show which bytes the checksum covers and in what order it is stored.
 */
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "ReportFrame.h"

namespace ravavu {
namespace {

struct CrcCase {
    const char* name;
    std::vector<std::uint8_t> bytes;
    std::uint32_t expected;
};

void PrintTo(const CrcCase& c, std::ostream* os) { *os << c.name; }

class CrcReference : public ::testing::TestWithParam<CrcCase> {};

TEST_P(CrcReference, TableAndBitwiseGiveTheReferenceValue) {
    const auto& c = GetParam();
    EXPECT_EQ(ReportCrc32(c.bytes.data(), c.bytes.size()), c.expected);
    EXPECT_EQ(ReportCrc32Bitwise(c.bytes.data(), c.bytes.size()), c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Values, CrcReference,
    ::testing::Values(CrcCase{"SingleWord", {0x78, 0x56, 0x34, 0x12}, 0xDF8A8A2B},
                      CrcCase{"SixtyZeros", std::vector<std::uint8_t>(60, 0), 0xEF6EB7DF},
                      CrcCase{"IdentifyFirstWord", {0x01, 0xF0, 0x0F, 0xAB}, 0xEEA1AB08},
                      CrcCase{
                          "IdentifyTwoWords", {0x01, 0xF0, 0x0F, 0xAB, 0xBC, 0, 0, 0}, 0x86346115},
                      CrcCase{"Empty", {}, 0xFFFFFFFF}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ReportCrc32, EqualsTheBitwiseAlgorithmForRandomInput) {
    // The fixed seed makes every run repeat the same data. Lengths are 4 * (round % 17), from 0 to
    // 64 bytes and always whole words; round 20 gives 12 bytes.
    std::mt19937 rng(20261215);
    std::uniform_int_distribution<int> byte(0, 255);
    for (int round = 0; round < 2000; ++round) {
        std::vector<std::uint8_t> data(4 * (round % 17));
        for (auto& b : data) b = static_cast<std::uint8_t>(byte(rng));
        ASSERT_EQ(ReportCrc32(data.data(), data.size()),
                  ReportCrc32Bitwise(data.data(), data.size()))
            << "round " << round;
    }
}

TEST(ReportCrc32, EqualsMpeg2OverWordSwappedBytes) {
    // Independent formulation: CRC-32/MPEG-2, bytes in the order 3,2,1,0,7,6,5,4,...
    auto mpeg2 = [](const std::vector<std::uint8_t>& bytes) {
        std::uint32_t crc = 0xFFFFFFFF;
        for (std::size_t i = 0; i < bytes.size(); ++i) {
            // Reverses the bytes within each 4-byte word: i = 0 reads byte 3, i = 1 reads byte 2,
            // i = 5 reads 4 + 3 - 1 = 6.
            const std::uint8_t b = bytes[(i & ~std::size_t{3}) + 3 - (i & 3)];
            // Each byte enters at the top and is shifted out most-significant bit first through
            // the standard CRC-32 polynomial.
            crc ^= std::uint32_t{b} << 24;
            for (int k = 0; k < 8; ++k)
                crc = (crc & 0x80000000u) ? (crc << 1) ^ 0x04C11DB7 : crc << 1;
        }
        return crc;
    };
    std::mt19937 rng(7);
    // Uses 60 bytes, the length of a report in front of its checksum at byte 60.
    std::vector<std::uint8_t> data(60);
    for (int round = 0; round < 200; ++round) {
        for (auto& b : data) b = static_cast<std::uint8_t>(rng());
        ASSERT_EQ(ReportCrc32(data.data(), data.size()), mpeg2(data));
    }
}

struct FrameCase {
    const char* name;
    std::uint32_t code;
    std::array<std::uint8_t, 4> codeBytes;
    std::array<std::uint8_t, 4> checksumBytes;
};

void PrintTo(const FrameCase& c, std::ostream* os) { *os << c.name; }

class CommandFrame : public ::testing::TestWithParam<FrameCase> {};

TEST_P(CommandFrame, MatchesTheDocumentedFrameByteForByte) {
    const auto& c = GetParam();
    // The rest of the frame stays zero, so the payload of a command is all zero bytes.
    DeviceReport expected{};
    expected[0] = 0x01;
    std::copy(c.codeBytes.begin(), c.codeBytes.end(), expected.begin() + 1);
    std::copy(c.checksumBytes.begin(), c.checksumBytes.end(), expected.begin() + 60);
    EXPECT_EQ(BuildCommand(c.code), expected);
    // A built command also passes its own checksum test.
    EXPECT_TRUE(ChecksumOk(BuildCommand(c.code)));
}

INSTANTIATE_TEST_SUITE_P(
    Commands, CommandFrame,
    ::testing::Values(
        FrameCase{"Identify", cmdIdentify, {0xF0, 0x0F, 0xAB, 0xBC}, {0x0A, 0x69, 0x00, 0xE9}},
        FrameCase{
            "MassStorage", cmdMassStorage, {0xF0, 0x0F, 0xAB, 0xC0}, {0x06, 0x79, 0xA4, 0x8A}}),
    [](const auto& info) { return std::string(info.param.name); });

// Builds a text report, "hi" at payload bytes 5 and 6, and seals it, so that the cases below can
// spoil one thing at a time.
DeviceReport SealedText() {
    DeviceReport r{};
    r[0] = 0x01;
    WriteBigEndian32(r.data() + kCodeOffset, kDeviceTextCode);
    r[5] = 'h';
    r[6] = 'i';
    SealReport(r);
    return r;
}

struct ChecksumCase {
    const char* name;
    DeviceReport (*make)();
    bool passes;
};

void PrintTo(const ChecksumCase& c, std::ostream* os) { *os << c.name; }

class ChecksumTest : public ::testing::TestWithParam<ChecksumCase> {};

TEST_P(ChecksumTest, Verdict) { EXPECT_EQ(ChecksumOk(GetParam().make()), GetParam().passes); }

INSTANTIATE_TEST_SUITE_P(
    Cases, ChecksumTest,
    ::testing::Values(ChecksumCase{"Sealed", [] { return SealedText(); }, true},
                      ChecksumCase{"AllZero", [] { return DeviceReport{}; }, false},
                      ChecksumCase{"LittleEndianChecksum",
                                   [] {
                                       DeviceReport r = SealedText();
                                       // The checksum is rewritten least-significant byte first,
                                       // which fails because the stored form runs most-significant
                                       // first.
                                       const std::uint32_t crc = StoredChecksum(r);
                                       for (int i = 0; i < 4; ++i)
                                           r[60 + i] = static_cast<std::uint8_t>(crc >> (8 * i));
                                       return r;
                                   },
                                   false},
                      ChecksumCase{"ReportNumberNotOne",
                                   [] {
                                       DeviceReport r = SealedText();
                                       // ChecksumOk does not demand report number 1; a resealed
                                       // 0x7E passes.
                                       r[0] = 0x7E;
                                       SealReport(r);
                                       return r;
                                   },
                                   true},
                      ChecksumCase{"ReportNumberChangedAfterSealing",
                                   [] {
                                       DeviceReport r = SealedText();
                                       // Changing byte 0 without resealing fails, so the report
                                       // number is covered by the checksum.
                                       r[0] = 0x02;
                                       return r;
                                   },
                                   false},
                      ChecksumCase{"PayloadBitFlipped",
                                   [] {
                                       DeviceReport r = SealedText();
                                       // Byte 59, the last byte before the checksum, is covered
                                       // too.
                                       r[59] ^= 0x01;
                                       return r;
                                   },
                                   false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(MessageCode, IsReadBigEndianFromBytesOneToFour) {
    DeviceReport r{};
    r[1] = 0xF0;
    r[2] = 0x0F;
    r[3] = 0xE0;
    r[4] = 0x0A;
    // Bytes F0, 0F, E0, 0A read most-significant first give 0xF00FE00A.
    EXPECT_EQ(MessageCode(r), 0xF00FE00Au);
}

}  // namespace
}  // namespace ravavu
