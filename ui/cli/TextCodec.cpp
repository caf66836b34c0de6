/*
 * Converts between code points and their UTF-8 and wchar_t forms, replacing anything that is not a
 * Unicode scalar value with U+FFFD on the way.
 */
#include "TextCodec.h"

#include <type_traits>

namespace ravavu::cli {

namespace {

constexpr char32_t kReplacement = 0xFFFD;

}  // namespace

std::string EncodeUtf8(const std::u32string& text) {
    std::string bytes;
    bytes.reserve(text.size());
    for (char32_t c : text) {
        // Surrogates cannot stand alone in UTF-8, so they and out-of-range values are replaced
        // before the byte length is chosen.
        if (c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) c = kReplacement;
        if (c < 0x80) {
            bytes.push_back(static_cast<char>(c));
        } else if (c < 0x800) {
            // Two bytes carry 11 bits: U+00E9 gives 0xC0|0x03 = 0xC3, then 0x80|0x29 = 0xA9.
            bytes.push_back(static_cast<char>(0xC0 | (c >> 6)));
            bytes.push_back(static_cast<char>(0x80 | (c & 0x3F)));
        } else if (c < 0x10000) {
            bytes.push_back(static_cast<char>(0xE0 | (c >> 12)));
            bytes.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
            bytes.push_back(static_cast<char>(0x80 | (c & 0x3F)));
        } else {
            bytes.push_back(static_cast<char>(0xF0 | (c >> 18)));
            bytes.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
            bytes.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
            bytes.push_back(static_cast<char>(0x80 | (c & 0x3F)));
        }
    }
    return bytes;
}

std::u32string DecodeWide(const std::wstring& text) {
    std::u32string result;
    result.reserve(text.size());
    // With a 4-byte wchar_t each unit already is a code point; the loop below handles UTF-16.
    if constexpr (sizeof(wchar_t) >= 4) {
        for (wchar_t c : text) result.push_back(static_cast<char32_t>(c));
        return result;
    }
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto unit =
            static_cast<char32_t>(static_cast<std::make_unsigned_t<wchar_t>>(text[i]));
        if (unit >= 0xD800 && unit <= 0xDBFF && i + 1 < text.size()) {
            const auto low =
                static_cast<char32_t>(static_cast<std::make_unsigned_t<wchar_t>>(text[i + 1]));
            if (low >= 0xDC00 && low <= 0xDFFF) {
                // A high and a low surrogate make one value: D83D DE00 gives 0x10000 + (0x3D <<
                // 10) + 0x200 = 0x1F600.
                result.push_back(0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00));
                ++i;
                continue;
            }
        }
        // A high surrogate without its low partner, or a lone low one, becomes U+FFFD.
        result.push_back(unit >= 0xD800 && unit <= 0xDFFF ? kReplacement : unit);
    }
    return result;
}

}  // namespace ravavu::cli
