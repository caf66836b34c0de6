#include "Application.h"

#include <commctrl.h>
#include <objbase.h>

#include "Unit3.h"

namespace ravavu {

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
