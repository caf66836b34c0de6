/*
 * Escapes control characters in two ways: Visible rewrites each one as a four-character \xNN
 * before encoding to UTF-8, and JsonWithControlsEscaped patches serialized JSON byte by byte.
 */
#include "Visible.h"

#include <cstdio>

#include "DeviceText.h"
#include "TextCodec.h"

namespace ravavu::cli {

std::string Visible(const std::u32string& text, bool keepLines) {
    std::u32string shown;
    shown.reserve(text.size());
    for (char32_t c : text) {
        if (!IsControl(c) || (keepLines && c == U'\n')) {
            shown.push_back(c);
            continue;
        }
        char escape[5];
        // Every control is at most 0x9F, so two hex digits always fit: 0x1B becomes \x1b.
        std::snprintf(escape, sizeof escape, "\\x%02x", static_cast<unsigned>(c));
        shown.append(escape, escape + 4);
    }
    return EncodeUtf8(shown);
}

std::string VisibleUtf8(const std::string& utf8, bool keepLines) {
    return Visible(ravavu::DecodeUtf8(utf8), keepLines);
}

std::string JsonWithControlsEscaped(const std::string& json) {
    std::string out;
    out.reserve(json.size());
    for (std::size_t i = 0; i < json.size(); ++i) {
        const auto byte = static_cast<unsigned char>(json[i]);
        const auto next = i + 1 < json.size() ? static_cast<unsigned char>(json[i + 1]) : 0;
        if (byte == 0x7F) {
            out += "\\u007f";
        } else if (byte == 0xC2 && next >= 0x80 && next <= 0x9F) {  // U+0080..U+009F
            char escape[7];
            std::snprintf(escape, sizeof escape, "\\u%04x", next);
            out += escape;
            ++i;
        } else {
            out += static_cast<char>(byte);
        }
    }
    return out;
}

}  // namespace ravavu::cli
