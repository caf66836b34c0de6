#include <windows.h>
// After windows.h, which it needs.
#include <shellapi.h>

#include <cstdio>

#include "Platform.h"
#include "TextCodec.h"

namespace ravavu::cli {

namespace {

// Manual-reset events: the console's handler thread signals `stopEvent`, the main thread
// `doneEvent` once it has closed everything.
HANDLE stopEvent = nullptr;
HANDLE doneEvent = nullptr;
UINT savedOutputCodePage = 0;

// The wake of SetStopWake; the lock keeps it from being replaced while the handler calls it.
SRWLOCK wakeLock = SRWLOCK_INIT;
void (*stopWake)(void*) = nullptr;
void* stopWakeContext = nullptr;

// How long the handler holds back the end of the process after a console close or log-off, for
// the main thread to close the controller (it looks between reads, every 100 ms, or is woken).
constexpr DWORD kCloseGraceMs = 2000;

BOOL WINAPI OnConsoleEvent(DWORD type) {
    SetEvent(stopEvent);
    AcquireSRWLockShared(&wakeLock);
    if (stopWake != nullptr) stopWake(stopWakeContext);
    ReleaseSRWLockShared(&wakeLock);
    if (type == CTRL_CLOSE_EVENT || type == CTRL_LOGOFF_EVENT || type == CTRL_SHUTDOWN_EVENT) {
        // The system ends the process as soon as this returns.
        WaitForSingleObject(doneEvent, kCloseGraceMs);
    }
    return TRUE;
}

}  // namespace

void CatchStopRequests() {
    stopEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    doneEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    if (stopEvent != nullptr && doneEvent != nullptr) {
        (void)SetConsoleCtrlHandler(OnConsoleEvent, TRUE);
    }
}

bool StopRequested() {
    return stopEvent != nullptr && WaitForSingleObject(stopEvent, 0) == WAIT_OBJECT_0;
}

void StopHandled() {
    if (doneEvent != nullptr) SetEvent(doneEvent);
    // As the system's own handler ends a program on Ctrl+C or a console close.
    if (StopRequested()) {
        std::fflush(nullptr);
        ExitProcess(static_cast<UINT>(STATUS_CONTROL_C_EXIT));
    }
}

void SetStopWake(void (*wake)(void*), void* context) {
    AcquireSRWLockExclusive(&wakeLock);
    stopWake = wake;
    stopWakeContext = context;
    ReleaseSRWLockExclusive(&wakeLock);
}

std::vector<std::string> Arguments(int argc, char** argv) {
    // argv is in the ANSI code page, which cannot hold every serial number: the wide command
    // line, split by the system's rules, in UTF-8.
    int count = 0;
    LPWSTR* wide = CommandLineToArgvW(GetCommandLineW(), &count);
    if (wide == nullptr) return std::vector<std::string>(argv + 1, argv + argc);
    std::vector<std::string> args;
    for (int i = 1; i < count; ++i) args.push_back(WideToUtf8(wide[i]));
    LocalFree(wide);
    return args;
}

void PrepareOutput() {
    // A console shows UTF-8 only when told; a pipe or file takes the bytes as they are. The code
    // page belongs to the console, which either stream may be while the other is redirected.
    DWORD mode = 0;
    if (GetConsoleMode(GetStdHandle(STD_OUTPUT_HANDLE), &mode) ||
        GetConsoleMode(GetStdHandle(STD_ERROR_HANDLE), &mode)) {
        savedOutputCodePage = GetConsoleOutputCP();
        (void)SetConsoleOutputCP(CP_UTF8);
    }
}

void RestoreOutput() {
    if (savedOutputCodePage != 0) (void)SetConsoleOutputCP(savedOutputCodePage);
}

bool CloseOutput() { return std::fflush(stdout) == 0 && std::ferror(stdout) == 0; }

std::u32string DecodeDeviceText(const std::string& text) {
    if (text.empty()) return {};
    const int size = static_cast<int>(text.size());
    const int length = MultiByteToWideChar(CP_ACP, 0, text.data(), size, nullptr, 0);
    if (length <= 0) return {};
    std::wstring wide(static_cast<std::size_t>(length), L'\0');
    if (MultiByteToWideChar(CP_ACP, 0, text.data(), size, wide.data(), length) != length) return {};
    return DecodeWide(wide);
}

bool LocalCalendarTime(std::time_t when, std::tm& out) { return localtime_s(&out, &when) == 0; }
bool UtcCalendarTime(std::time_t when, std::tm& out) { return gmtime_s(&out, &when) == 0; }

std::string AccessDeniedAdvice() {
    return "Windows denied access to it; another program may hold it open. Close other "
           "programs that use the controller and try again.";
}

}  // namespace ravavu::cli
