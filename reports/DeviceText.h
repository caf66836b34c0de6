// Device text is the device's to choose: a line break in it must not start a log line of its own
// that reads like one of ours. Both front ends show a log line through this rule, applied to the
// wide text they show (after the 8-bit text was converted), so that every break the conversion
// can produce is caught. Pure; any thread.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace ravavu {

// The system's 8-bit text where the system's code page is UTF-8 (Linux, the page), as code
// points, for every front end that shows it there. Bytes that are not well-formed UTF-8 become
// U+FFFD, one for each maximal subpart of a sequence (the Unicode Standard's recommended practice,
// which the Encoding Standard makes every browser's): E2 82 41 is U+FFFD 'A', and a byte that
// cannot start a sequence is one U+FFFD of its own. Well-formed text, noncharacters included,
// comes through unchanged.
std::u32string DecodeUtf8(std::string_view bytes);

// Characters that a text view or edit control may take as the end of a line: LF, CR, the
// Unicode line and paragraph separators and the two non-characters some text engines use as
// block separators.
constexpr bool IsLineBreak(char32_t c) {
    return c == U'\n' || c == U'\r' || c == 0x2028 || c == 0x2029 || c == 0xFDD0 || c == 0xFDD1;
}

// Replaces every line break in `text` (UTF-16 code units, or any wider units) with a space.
template <typename Char>
void ShowLineBreaksAsSpaces(Char* text, std::size_t length) {
    for (std::size_t i = 0; i < length; ++i) {
        if (IsLineBreak(static_cast<char32_t>(text[i]))) text[i] = static_cast<Char>(U' ');
    }
}

}  // namespace ravavu
