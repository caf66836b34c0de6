/*
 * Probes on Windows by opening the path with the HID library's access, sharing and overlapped
 * flag, then mapping GetLastError: access denied becomes AccessDenied, and a sharing violation,
 * which means another handle holds the device without sharing, becomes InUse. Reports do not
 * outlive a hang-up here, so ReadOwnReport does not retry.
 */
#include <windows.h>

#include "OpenFailure.h"

namespace ravavu {

const bool kReportsOutliveHangup = false;

OpenFailure ProbeOpenFailure(const char* path, int* systemError) {
    if (systemError != nullptr) *systemError = 0;
    if (path == nullptr) return OpenFailure::Unknown;
    // The access and sharing the HID library asks for.
    HANDLE handle =
        CreateFileA(path, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                    OPEN_EXISTING, FILE_FLAG_OVERLAPPED, nullptr);
    if (handle != INVALID_HANDLE_VALUE) {
        CloseHandle(handle);
        return OpenFailure::Unknown;
    }
    const DWORD error = GetLastError();
    if (systemError != nullptr) *systemError = static_cast<int>(error);
    switch (error) {
        case ERROR_ACCESS_DENIED:
            return OpenFailure::AccessDenied;
        case ERROR_SHARING_VIOLATION:
            return OpenFailure::InUse;
        default:
            return OpenFailure::Unknown;
    }
}

}  // namespace ravavu
