// The top-level window the log box tests put their boxes in: room for two log-sized boxes side
// by side, and the program's font.
#pragma once

#include <windows.h>

namespace ravavu::test {

// The log's size in the program's window at 96 dpi, and the gap around it in the test's window.
constexpr int kBoxWidth = 299;
constexpr int kBoxHeight = 402;
constexpr int kGap = 8;

// One window for the whole run (under Wine, destroying a top-level window takes two seconds),
// shown, with `procedure` as its window procedure (that of the first call).
inline HWND SharedHost(WNDPROC procedure = DefWindowProcW) {
    static const HWND host = [procedure] {
        WNDCLASSW hostClass{};
        hostClass.lpfnWndProc = procedure;
        hostClass.hInstance = GetModuleHandleW(nullptr);
        hostClass.hCursor = LoadCursorW(nullptr, IDC_ARROW);
        hostClass.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
        hostClass.lpszClassName = L"RavavuLogBoxTestHost";
        if (RegisterClassW(&hostClass) == 0) return HWND{};
        RECT frame{0, 0, 2 * kBoxWidth + 3 * kGap, kBoxHeight + 2 * kGap};
        AdjustWindowRectEx(&frame, WS_OVERLAPPEDWINDOW, FALSE, 0);
        HWND made = CreateWindowExW(0, hostClass.lpszClassName, L"Log box", WS_OVERLAPPEDWINDOW, 20,
                                    20, frame.right - frame.left, frame.bottom - frame.top, nullptr,
                                    nullptr, GetModuleHandleW(nullptr), nullptr);
        if (made != nullptr) {
            ShowWindow(made, SW_SHOWNORMAL);
            UpdateWindow(made);
        }
        return made;
    }();
    return host;
}

// Tahoma at `points` on a 96 dpi screen, as the window makes its font.
inline HFONT Tahoma(int points) {
    return CreateFontW(-MulDiv(points, 96, 72), 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE,
                       DEFAULT_CHARSET, OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY,
                       DEFAULT_PITCH | FF_DONTCARE, L"Tahoma");
}

}  // namespace ravavu::test
