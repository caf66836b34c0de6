#include "DeviceText.h"

namespace ravavu {

std::u32string DecodeUtf8(std::string_view bytes) {
    std::u32string text;
    text.reserve(bytes.size());
    const std::size_t size = bytes.size();
    std::size_t i = 0;
    while (i < size) {
        const auto lead = static_cast<unsigned char>(bytes[i]);
        if (lead < 0x80) {
            text.push_back(lead);
            ++i;
            continue;
        }
        // The sequence's length and the range its second byte must be in, which rules out
        // overlong forms, surrogates and values past U+10FFFF before they are read.
        int more = 0;
        unsigned char low = 0x80, high = 0xBF;
        char32_t value = 0;
        if (lead >= 0xC2 && lead <= 0xDF) {
            more = 1, value = lead & 0x1F;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            more = 2, value = lead & 0x0F;
            if (lead == 0xE0) low = 0xA0;
            if (lead == 0xED) high = 0x9F;
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            more = 3, value = lead & 0x07;
            if (lead == 0xF0) low = 0x90;
            if (lead == 0xF4) high = 0x8F;
        } else {
            text.push_back(U'\uFFFD');
            ++i;
            continue;
        }
        std::size_t next = i + 1;
        bool complete = true;
        for (int k = 0; k < more; ++k, ++next) {
            const auto byte = next < size ? static_cast<unsigned char>(bytes[next]) : 0;
            if (next >= size || byte < low || byte > high) {
                complete = false;
                break;
            }
            value = (value << 6) | (byte & 0x3F);
            low = 0x80, high = 0xBF;
        }
        // Incomplete: what was read so far is one U+FFFD, and the byte that broke it off is read
        // again as the start of what follows.
        text.push_back(complete ? value : U'\uFFFD');
        i = next;
    }
    return text;
}

}  // namespace ravavu
