// Running the Windows window's messages inside a test, as the program's loop would, and
// reading its controls as the user sees them.
#pragma once

#include <windows.h>

#include <chrono>
#include <string>

#include "Application.h"
#include "Messages.h"
#include "Unit3.h"

namespace ravavu::test {

// A control's text, of this process.
inline std::string Text(HWND control) { return Narrow(TextOf(control)); }

// Runs the messages of the thread through the window's own dispatch until `done` holds or the
// deadline passes.
template <typename Predicate>
bool PumpUntil(TForm3& window, Predicate done,
               std::chrono::milliseconds timeout = std::chrono::seconds(10)) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        MSG message;
        while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
            if (message.message != WM_QUIT) DispatchForWindow(window, message);
        }
        if (done()) return true;
        if (std::chrono::steady_clock::now() > deadline) return false;
        MsgWaitForMultipleObjects(0, nullptr, FALSE, 1, QS_ALLINPUT);
    }
}

}  // namespace ravavu::test
