// The system's 8-bit texts become the window's wide text only where they are shown.
#pragma once

#include <windows.h>

#include <string>

namespace ravavu {

// The system's 8-bit text (default code page) as wide text.
inline std::wstring WideText(const std::string& text) {
    if (text.empty()) return std::wstring();
    const int size = static_cast<int>(text.size());
    const int length = MultiByteToWideChar(CP_ACP, 0, text.data(), size, nullptr, 0);
    if (length <= 0) return std::wstring();
    std::wstring wide(static_cast<std::size_t>(length), L'\0');
    MultiByteToWideChar(CP_ACP, 0, text.data(), size, wide.data(), length);
    return wide;
}

}  // namespace ravavu
