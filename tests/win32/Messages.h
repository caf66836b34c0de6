// Reading text and running a thread's messages in a test, for any window of the process.
#pragma once

#include <windows.h>

#include <chrono>
#include <string>

namespace ravavu::test {

inline std::string Narrow(const std::wstring& text) {
    if (text.empty()) return std::string();
    const int size = static_cast<int>(text.size());
    const int length =
        WideCharToMultiByte(CP_UTF8, 0, text.data(), size, nullptr, 0, nullptr, nullptr);
    std::string narrow(static_cast<std::size_t>(length), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.data(), size, narrow.data(), length, nullptr, nullptr);
    return narrow;
}

// Runs the thread's messages as a plain message loop does (TranslateMessage, then
// DispatchMessage), for windows that are not the main window's, until `done` holds or the
// deadline passes.
template <typename Predicate>
bool PumpMessagesUntil(Predicate done,
                       std::chrono::milliseconds timeout = std::chrono::seconds(10)) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        MSG message;
        while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
            if (message.message == WM_QUIT) continue;
            TranslateMessage(&message);
            DispatchMessageW(&message);
            // A window that never stops posting (or never validates) must not hold the loop.
            if (std::chrono::steady_clock::now() > deadline) return done();
        }
        if (done()) return true;
        if (std::chrono::steady_clock::now() > deadline) return false;
        MsgWaitForMultipleObjects(0, nullptr, FALSE, 1, QS_ALLINPUT);
    }
}

}  // namespace ravavu::test
