// Figures of the Windows window under Wine, each beside a baseline from the same run, printed as
// "key value" lines for bench/run_bench.py:
//   ticks_per_s          Timer1 ticks the window handles in a second, connected (1 ms)
//   idle_ticks_per_s     the same, connected to nothing (the window timer's rate)
//   idle_cpu_pct         CPU of the process while the window idles, connected to nothing
//   bare_idle_cpu_pct    the same for a bare window with a 1 ms timer and nothing else
//   bare16_idle_cpu_pct  the same for a bare window with a 16 ms window timer
//   idle_cpu_no_reader_pct  the window again with its reader thread stopped
//   mark NAME begin|end  printed (and flushed) as each measured interval of the idle figures
//                        starts and ends (NAME: bare, bare16, disconnected, connected,
//                        no-reader), so that run_bench.py can count the process's wake-ups from
//                        the Linux side meanwhile: under Wine, /proc/self is not readable from
//                        inside the program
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
#include <cstdlib>
#include <cwchar>
#include <string>

#include "Application.h"
#include "InProcessBus.h"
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

// CPU percent while `dispatch` runs the loop for `duration`.
struct Load {
    double cpuPct = 0;
    double seconds = 0;
};

void Mark(const char* name, const char* edge) {
    std::printf("mark %s %s\n", name, edge);
    std::fflush(stdout);
}

template <typename Dispatch>
void RunLoopFor(Clock::duration duration, Dispatch dispatch);

template <typename Dispatch>
Load Measure(const char* name, Clock::duration duration, Dispatch dispatch) {
    Mark(name, "begin");
    const double cpu0 = ProcessCpuSeconds();
    const auto t0 = Clock::now();
    RunLoopFor(duration, dispatch);
    Load load;
    load.seconds = std::chrono::duration<double>(Clock::now() - t0).count();
    load.cpuPct = 100.0 * (ProcessCpuSeconds() - cpu0) / load.seconds;
    Mark(name, "end");
    return load;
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

// A window of the same size with only a timer like Timer1, and a bare multi-line edit control in
// it: the system's EDIT, or another class such as a RichEdit.
struct BareWindow {
    explicit BareWindow(UINT intervalMs = 1, const wchar_t* editClass = L"EDIT") {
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
        timer = new PumpTimer(handle, WM_TIMER1, intervalMs);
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

    // The bare windows first, alone in the process.
    const auto bareDispatch = [](MSG& m) { DispatchMessageW(&m); };
    Load bare, bare16;
    {
        BareWindow window(1);
        RunLoopFor(std::chrono::milliseconds(500), bareDispatch);
        bare = Measure("bare", measure, bareDispatch);
    }
    {
        BareWindow window(16);
        RunLoopFor(std::chrono::milliseconds(500), bareDispatch);
        bare16 = Measure("bare16", measure, bareDispatch);
    }

    double tickRate = 0, idleTickRate = 0, firstMs = 0, lastMs = 0, bareFirstMs = 0, bareLastMs = 0,
           richFirstMs = 0, richLastMs = 0;
    Load idle, connected, noReader;
    {
        TForm3 window([](const char*) {});
        window.Show();
        // Counted as the loop takes them: a subclass of the window would cost a property lookup
        // per message, which the bare window does not pay.
        const auto dispatch = [&](MSG& m) {
            if (m.message == WM_TIMER1 || (m.message == WM_TIMER && m.wParam == WM_TIMER1)) {
                ++ticks;
            }
            DispatchForWindow(window, m);
        };
        RunLoopFor(std::chrono::milliseconds(500), dispatch);
        ticks = 0;
        idle = Measure("disconnected", measure, dispatch);
        idleTickRate = ticks / idle.seconds;

        // Connected to an in-process controller that sends nothing after its announcement.
        auto controller = vc::Controller::Create();
        vc::InProcessBus::Attach(controller);
        window.Button1Click();
        RunLoopFor(std::chrono::milliseconds(500), dispatch);
        ticks = 0;
        connected = Measure("connected", measure, dispatch);
        tickRate = ticks / connected.seconds;
        controller->Unplug();
        RunLoopFor(std::chrono::milliseconds(200), dispatch);

        // The same window with its reader thread stopped: what the reader's 16 ms look at the
        // handle costs under Wine, where every timed wait is a round trip to the wineserver.
        ReaderThread->Shutdown();
        noReader = Measure("no-reader", measure, dispatch);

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
        BareWindow rich(1, MSFTEDIT_CLASS);
        if (rich.edit != nullptr)
            TimeAppends(rich.edit, lines, AppendRich, richFirstMs, richLastMs);
    }
    std::printf("ticks_per_s %.1f\n", tickRate);
    std::printf("idle_ticks_per_s %.1f\n", idleTickRate);
    std::printf("idle_cpu_pct %.2f\n", idle.cpuPct);
    std::printf("bare_idle_cpu_pct %.2f\n", bare.cpuPct);
    std::printf("bare16_idle_cpu_pct %.2f\n", bare16.cpuPct);
    std::printf("idle_cpu_no_reader_pct %.2f\n", noReader.cpuPct);
    std::printf("log_first_ms %.1f\n", firstMs);
    std::printf("log_last_ms %.1f\n", lastMs);
    std::printf("bare_first_ms %.1f\n", bareFirstMs);
    std::printf("bare_last_ms %.1f\n", bareLastMs);
    std::printf("rich_first_ms %.1f\n", richFirstMs);
    std::printf("rich_last_ms %.1f\n", richLastMs);
    return 0;
}
