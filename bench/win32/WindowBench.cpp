// Figures of the Windows window under Wine, each beside a baseline from the same run, printed as
// "key value" lines for bench/run_bench.py:
//   ticks_per_s          Timer1 ticks the window handles in a second, without a device
//   idle_cpu_pct         CPU of the process while the window idles, connected to nothing
//   bare_idle_cpu_pct    the same for a bare window with the same 1 ms timer and nothing else
//   idle_cpu_no_reader_pct  the window again with its reader thread stopped
//   log_first_ms         the first tenth of N device lines (10,000) appended to the visible log,
//                        each drawn before the next
//   log_last_ms          the last tenth
//   bare_first_ms        the same N lines appended to a bare, visible multi-line EDIT (EM_SETSEL
//   bare_last_ms         and EM_REPLACESEL): its first and its last tenth
//   rich_first_ms        the same in a bare, visible RichEdit (MSFTEDIT, EM_EXSETSEL and
//   rich_last_ms         EM_REPLACESEL), for the record
//
// Usage: bench_win32_window.exe [SECONDS [N]]
#include <windows.h>

#include <commctrl.h>
#include <richedit.h>

#include <chrono>
#include <cstdio>
#include <string>

#include "Application.h"
#include "LinkState.h"
#include "Unit3.h"

using namespace ravavu;

namespace {

using Clock = std::chrono::steady_clock;

double Ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

double ProcessCpuSeconds() {
    FILETIME created, exited, kernel, user;
    GetProcessTimes(GetCurrentProcess(), &created, &exited, &kernel, &user);
    const auto seconds = [](const FILETIME& t) {
        return (static_cast<double>(t.dwHighDateTime) * 4294967296.0 + t.dwLowDateTime) * 1e-7;
    };
    return seconds(kernel) + seconds(user);
}

// Runs the thread's messages for `duration`, through `dispatch`.
template <typename Dispatch>
void RunLoopFor(Clock::duration duration, Dispatch dispatch) {
    const auto end = Clock::now() + duration;
    while (Clock::now() < end) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now());
        MsgWaitForMultipleObjects(0, nullptr, FALSE, static_cast<DWORD>(left.count() + 1),
                                  QS_ALLINPUT);
        MSG message;
        while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
            if (message.message != WM_QUIT) dispatch(message);
        }
    }
}

long ticks = 0;

LRESULT CALLBACK BareProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    auto* timer = reinterpret_cast<PumpTimer*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
    if (message == WM_TIMER1 && timer != nullptr) {
        timer->Acknowledge();
        return 0;
    }
    return DefWindowProcW(hwnd, message, wParam, lParam);
}

// A window of the same size with only the same timer, and a bare multi-line edit control in it:
// the system's EDIT, or another class such as a RichEdit.
struct BareWindow {
    explicit BareWindow(const wchar_t* editClass = L"EDIT") {
        WNDCLASSW cls{};
        cls.lpfnWndProc = BareProc;
        cls.hInstance = GetModuleHandleW(nullptr);
        cls.lpszClassName = L"BareWindow";
        RegisterClassW(&cls);
        handle = CreateWindowExW(0, L"BareWindow", L"bare", WS_OVERLAPPED | WS_CAPTION, 0, 0, 319,
                                 632, nullptr, nullptr, cls.hInstance, nullptr);
        edit = CreateWindowExW(WS_EX_CLIENTEDGE, editClass, L"",
                               WS_CHILD | WS_VISIBLE | WS_VSCROLL | ES_MULTILINE | ES_AUTOVSCROLL,
                               8, 199, 299, 402, handle, nullptr, cls.hInstance, nullptr);
        SendMessageW(edit, EM_SETLIMITTEXT, 0, 0);
        SendMessageW(edit, EM_EXLIMITTEXT, 0, 0x7FFFFFFF);  // a RichEdit's: 32K by default
        timer = new PumpTimer(handle, WM_TIMER1, 1);
        SetWindowLongPtrW(handle, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(timer));
        ShowWindow(handle, SW_SHOW);
        UpdateWindow(handle);
    }
    ~BareWindow() {
        delete timer;
        DestroyWindow(handle);
    }
    HWND handle;
    HWND edit;
    PumpTimer* timer;
};

void Append(HWND edit, const std::wstring& line) {
    const int length = GetWindowTextLengthW(edit);
    const std::wstring text = (length > 0 ? L"\r\n" : L"") + line;
    SendMessageW(edit, EM_SETSEL, length, length);
    SendMessageW(edit, EM_REPLACESEL, FALSE, reinterpret_cast<LPARAM>(text.c_str()));
}

// A RichEdit keeps a line break as one character: its own count says where the end is.
void AppendRich(HWND edit, const std::wstring& line) {
    GETTEXTLENGTHEX count{GTL_PRECISE | GTL_NUMCHARS, 1200};
    const auto length = static_cast<LONG>(
        SendMessageW(edit, EM_GETTEXTLENGTHEX, reinterpret_cast<WPARAM>(&count), 0));
    const std::wstring text = (length > 0 ? L"\r\n" : L"") + line;
    CHARRANGE end{length, length};
    SendMessageW(edit, EM_EXSETSEL, 0, reinterpret_cast<LPARAM>(&end));
    SendMessageW(edit, EM_REPLACESEL, FALSE, reinterpret_cast<LPARAM>(text.c_str()));
}

// Appends `lines` lines to `edit` through `append`, each drawn before the next; the time of the
// first and of the last tenth.
template <typename Append>
void TimeAppends(HWND edit, int lines, Append append, double& firstMs, double& lastMs) {
    const std::wstring line = L"USB: " + std::wstring(40, L'x');
    for (int i = 0; i < lines; ++i) {
        const auto start = Clock::now();
        append(edit, line + std::to_wstring(i));
        UpdateWindow(edit);
        const double ms = Ms(Clock::now() - start);
        if (i < lines / 10) firstMs += ms;
        if (i >= lines - lines / 10) lastMs += ms;
        if (i % 100 == 0) {
            RunLoopFor(std::chrono::milliseconds(0), [](MSG& m) { DispatchMessageW(&m); });
        }
    }
}

}  // namespace

int main(int argc, char** argv) {
    const double seconds = argc > 1 ? std::atof(argv[1]) : 3.0;
    const int lines = argc > 2 ? std::atoi(argv[2]) : 10000;
    const auto measure =
        std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
    INITCOMMONCONTROLSEX controls{sizeof(controls), ICC_STANDARD_CLASSES | ICC_BAR_CLASSES};
    InitCommonControlsEx(&controls);
    test::ResetLink();

    // The bare window's idle CPU first, alone in the process.
    double bareCpu = 0;
    {
        BareWindow bare;
        RunLoopFor(std::chrono::milliseconds(500), [](MSG& m) { DispatchMessageW(&m); });
        const double cpu0 = ProcessCpuSeconds();
        const auto t0 = Clock::now();
        RunLoopFor(measure, [](MSG& m) { DispatchMessageW(&m); });
        bareCpu = 100.0 * (ProcessCpuSeconds() - cpu0) /
                  std::chrono::duration<double>(Clock::now() - t0).count();
    }

    double tickRate = 0, idleCpu = 0, noReaderCpu = 0, firstMs = 0, lastMs = 0, bareFirstMs = 0,
           bareLastMs = 0, richFirstMs = 0, richLastMs = 0;
    {
        TForm3 window([](const char*) {});
        window.Show();
        // Counted as the loop takes them: a subclass of the window would cost a property lookup
        // per message, which the bare window does not pay.
        const auto dispatch = [&](MSG& m) {
            if (m.message == WM_TIMER1) ++ticks;
            DispatchForWindow(window, m);
        };
        RunLoopFor(std::chrono::milliseconds(500), dispatch);
        ticks = 0;
        const double cpu0 = ProcessCpuSeconds();
        const auto t0 = Clock::now();
        RunLoopFor(measure, dispatch);
        const double elapsed = std::chrono::duration<double>(Clock::now() - t0).count();
        tickRate = ticks / elapsed;
        idleCpu = 100.0 * (ProcessCpuSeconds() - cpu0) / elapsed;

        // The same window with its reader thread stopped: what the reader's 16 ms look at the
        // handle costs under Wine, where every timed wait is a round trip to the wineserver.
        ReaderThread->Shutdown();
        const double cpu1 = ProcessCpuSeconds();
        const auto t1 = Clock::now();
        RunLoopFor(measure, dispatch);
        noReaderCpu = 100.0 * (ProcessCpuSeconds() - cpu1) /
                      std::chrono::duration<double>(Clock::now() - t1).count();

        // 10,000 device lines, drawn as they come (the loop runs between batches).
        const std::string line = "USB: " + std::string(40, 'x');
        for (int i = 0; i < lines; ++i) {
            const auto start = Clock::now();
            window.AppendLogLine(line + std::to_string(i));
            UpdateWindow(window.Memo1);
            const double ms = Ms(Clock::now() - start);
            if (i < lines / 10) firstMs += ms;
            if (i >= lines - lines / 10) lastMs += ms;
            if (i % 100 == 0) RunLoopFor(std::chrono::milliseconds(0), dispatch);
        }
    }
    ReaderThread.reset();
    {
        BareWindow bare;
        TimeAppends(bare.edit, lines, Append, bareFirstMs, bareLastMs);
    }
    if (LoadLibraryW(L"Msftedit.dll") != nullptr) {
        BareWindow rich(MSFTEDIT_CLASS);
        if (rich.edit != nullptr)
            TimeAppends(rich.edit, lines, AppendRich, richFirstMs, richLastMs);
    }
    std::printf("ticks_per_s %.1f\n", tickRate);
    std::printf("idle_cpu_pct %.2f\n", idleCpu);
    std::printf("bare_idle_cpu_pct %.2f\n", bareCpu);
    std::printf("idle_cpu_no_reader_pct %.2f\n", noReaderCpu);
    std::printf("log_first_ms %.1f\n", firstMs);
    std::printf("log_last_ms %.1f\n", lastMs);
    std::printf("bare_first_ms %.1f\n", bareFirstMs);
    std::printf("bare_last_ms %.1f\n", bareLastMs);
    std::printf("rich_first_ms %.1f\n", richFirstMs);
    std::printf("rich_last_ms %.1f\n", richLastMs);
    return 0;
}
