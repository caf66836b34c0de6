#include <gtest/gtest.h>

#include <string>

#include "DeviceText.h"

namespace ravavu {
namespace {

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
