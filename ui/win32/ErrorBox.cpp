#include "ErrorBox.h"

#include <deque>
#include <exception>

#include "WideText.h"

namespace ravavu {

const wchar_t* const kApplicationTitle = L"ravavu";

namespace {
HWND boxOwner = nullptr;
bool boxOpen = false;
std::deque<std::wstring> waitingMessages;

}  // namespace

void SetErrorBoxOwner(HWND owner) { boxOwner = owner; }

void ForgetErrorBoxOwner(HWND owner) {
    if (boxOwner == owner) boxOwner = nullptr;
}

void ShowException(const std::string& message) {
    const std::wstring text = WideText(message);
    for (const std::wstring& waiting : waitingMessages) {
        if (waiting == text) return;
    }
    waitingMessages.push_back(text);
    // The box runs a modal loop that goes on dispatching the window's messages, Timer1's ticks
    // among them; a handler failing in there queues its message for after this box.
    if (boxOpen) return;
    boxOpen = true;
    while (!waitingMessages.empty()) {
        const std::wstring next = waitingMessages.front();
        (void)MessageBoxW(boxOwner, next.c_str(), kApplicationTitle, MB_OK | MB_ICONERROR);
        waitingMessages.pop_front();
    }
    boxOpen = false;
}

void ShowCurrentException() noexcept {
    try {
        try {
            throw;
        } catch (const std::exception& e) {
            ShowException(e.what());
        } catch (...) {
            ShowException(std::string());
        }
    } catch (...) {
        // Out of memory while showing it: nothing better is left to do.
    }
}

}  // namespace ravavu
