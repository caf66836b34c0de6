#include "Application.h"

#include <commctrl.h>
#include <objbase.h>

#include <deque>
#include <exception>

#include "LogMemo.h"
#include "Unit3.h"

namespace ravavu {

const wchar_t* const kApplicationTitle = L"ravavu";

namespace {
bool boxOpen = false;
std::deque<std::wstring> waitingMessages;
}  // namespace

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
        HWND owner = Form3 != nullptr ? Form3->Handle() : nullptr;
        (void)MessageBoxW(owner, next.c_str(), kApplicationTitle, MB_OK | MB_ICONERROR);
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

void DispatchForWindow(TForm3& window, MSG& message) {
    // Only keys need the dialog manager; Timer1's thousand ticks a second go straight to the
    // window procedure.
    const bool key = message.message >= WM_KEYFIRST && message.message <= WM_KEYLAST;
    if (key && window.PreTranslateMessage(message)) return;
    if (key && window.Handle() != nullptr && IsDialogMessageW(window.Handle(), &message)) return;
    TranslateMessage(&message);
    DispatchMessageW(&message);
}

int RunApplication(const std::function<void(TForm3&)>& started) {
    // The window's thread is a single-threaded apartment, as Windows expects of a thread that
    // hands screen readers COM objects (the log's accessible object). Wine answers without it.
    const HRESULT com = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    LogMemo::SetExceptionHandler(&ShowCurrentException);
    try {
        INITCOMMONCONTROLSEX controls{sizeof(controls), ICC_STANDARD_CLASSES | ICC_BAR_CLASSES};
        (void)InitCommonControlsEx(&controls);  // without it the status bar is simply missing
        // Closing it ends the loop; its destructor cuts the reader thread off before the
        // controls and the program's globals go.
        TForm3 window;
        window.Show();
        if (started) started(window);
        MSG message;
        // GetMessage is -1 on an invalid call, which cannot recover: end as on WM_QUIT.
        while (GetMessageW(&message, nullptr, 0, 0) > 0) DispatchForWindow(window, message);
    } catch (...) {
        ShowCurrentException();
    }
    if (SUCCEEDED(com)) CoUninitialize();
    return 0;
}

}  // namespace ravavu
