#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <ostream>
#include <string>
#include <string_view>

#include "DeviceText.h"
#include "Pump.h"
#include "WindowCases.h"

namespace ravavu {
namespace test {
// A row by its name in the test's messages.
void PrintTo(const DeviceTextCase& row, std::ostream* out) { *out << row.name; }
}  // namespace test

namespace {

// Code points as UTF-8, to compare with the table's lines; written here so that the decoder is
// not its own oracle.
std::string Utf8(const std::u32string& text) {
    std::string bytes;
    for (const char32_t c : text) {
        if (c < 0x80) {
            bytes += static_cast<char>(c);
        } else if (c < 0x800) {
            bytes += {static_cast<char>(0xC0 | (c >> 6)), static_cast<char>(0x80 | (c & 0x3F))};
        } else if (c < 0x10000) {
            bytes +=
                {static_cast<char>(0xE0 | (c >> 12)), static_cast<char>(0x80 | ((c >> 6) & 0x3F)),
                 static_cast<char>(0x80 | (c & 0x3F))};
        } else {
            bytes +=
                {static_cast<char>(0xF0 | (c >> 18)), static_cast<char>(0x80 | ((c >> 12) & 0x3F)),
                 static_cast<char>(0x80 | ((c >> 6) & 0x3F)), static_cast<char>(0x80 | (c & 0x3F))};
        }
    }
    return bytes;
}

class Utf8Text : public ::testing::TestWithParam<test::DeviceTextCase> {};

// The table the Qt window and the page run too (window.cases), against the one decoder, as a
// log line is made of it.
TEST_P(Utf8Text, DecodesAsEveryUtf8FrontEndShowsIt) {
    std::u32string line = DecodeUtf8(kLogLinePrefix + GetParam().payload);
    ShowLineBreaksAsSpaces(line.data(), line.size());
    EXPECT_EQ(Utf8(line), GetParam().line);
}

INSTANTIATE_TEST_SUITE_P(DeviceText, Utf8Text, ::testing::ValuesIn(test::Utf8TextCases()),
                         [](const auto& info) { return info.param.name; });

// Where the decoder may run off its bytes: each byte alone, and every sequence cut short at the
// end, gives one character and reads nothing past the end (under ASan the bytes are a heap block
// of their own size).
TEST(DeviceText, EveryByteAndEveryCutOffSequence) {
    const auto decode = [](const std::string& bytes) {
        const auto block = std::make_unique<char[]>(bytes.size());
        std::memcpy(block.get(), bytes.data(), bytes.size());
        return DecodeUtf8(std::string_view(block.get(), bytes.size()));
    };
    for (int b = 0; b < 256; ++b) {
        const std::u32string shown =
            b < 0x80 ? std::u32string(1, static_cast<char32_t>(b)) : U"\uFFFD";
        EXPECT_EQ(decode(std::string(1, static_cast<char>(b))), shown) << "byte " << b;
    }
    for (const std::string whole : {"\xC3\xA9", "\xE2\x82\xAC", "\xF0\x9F\x98\x80"}) {
        EXPECT_EQ(decode(whole).size(), 1u);
        for (std::size_t cut = 1; cut < whole.size(); ++cut) {
            EXPECT_EQ(decode(whole.substr(0, cut)), U"\uFFFD") << whole.size() << " cut at " << cut;
        }
    }
}

struct LineBreakCase {
    const char* name;
    std::u16string text;
    std::u16string shown;
};

class ShowLineBreaks : public ::testing::TestWithParam<LineBreakCase> {};

// Applied to UTF-16 as Qt holds it and as wide text as the Windows controls take it.
TEST_P(ShowLineBreaks, AsSpacesInEveryWidth) {
    std::u16string text = GetParam().text;
    ShowLineBreaksAsSpaces(text.data(), text.size());
    EXPECT_EQ(text, GetParam().shown);

    std::wstring wide(GetParam().text.begin(), GetParam().text.end());
    ShowLineBreaksAsSpaces(wide.data(), wide.size());
    EXPECT_EQ(wide, std::wstring(GetParam().shown.begin(), GetParam().shown.end()));
}

INSTANTIATE_TEST_SUITE_P(
    DeviceText, ShowLineBreaks,
    ::testing::Values(
        LineBreakCase{"plain", u"USB: abc", u"USB: abc"},
        LineBreakCase{"crlf", u"USB: a\r\nb", u"USB: a  b"},
        LineBreakCase{"lone_lf_and_cr", u"\nx\r", u" x "},
        LineBreakCase{"unicode_separators", u"a\u2028b\u2029c", u"a b c"},
        LineBreakCase{"block_separators", u"a\uFDD0b\uFDD1", u"a b "},
        // Tabs, form feeds and other controls are shown as the control shows them, not joined.
        LineBreakCase{"other_controls_kept", u"a\tb\fc\u0085d", u"a\tb\fc\u0085d"},
        LineBreakCase{"latin_and_cjk_kept", u"\u00e9\u4e2d", u"\u00e9\u4e2d"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace ravavu
