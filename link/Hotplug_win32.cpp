/*
 * Watches for HID device interfaces arriving and leaving, and hands them to a waiting thread as
 * batches of events with UTF-8 paths. Open first tries the config-manager notification, whose
 * callback runs on a system thread, and otherwise falls back to a message-only window registered
 * for device broadcasts. Both paths end in Add, which appends under the mutex and then sets the
 * auto-reset event. Wait sleeps on that event and on window messages, pumps the window, and takes
 * the whole pending list. Wake sets the same event, so another thread can end a Wait early.
 */
#include <windows.h>
// After windows.h:
#include <cfgmgr32.h>
#include <dbt.h>

#include <mutex>
#include <string>
#include <vector>

#include "Hotplug.h"

namespace ravavu {

namespace {

// GUID_DEVINTERFACE_HID, written out so that no DDK header is needed.
constexpr GUID kHidInterface = {
    0x4D1E55B2, 0xF16F, 0x11CF, {0x88, 0xCB, 0x00, 0x11, 0x11, 0x00, 0x00, 0x30}};

using RegisterFunction = CONFIGRET(WINAPI*)(PCM_NOTIFY_FILTER, PVOID, PCM_NOTIFY_CALLBACK,
                                            PHCMNOTIFICATION);
using UnregisterFunction = CONFIGRET(WINAPI*)(HCMNOTIFICATION);

// The first call returns the size including the terminator, so L"ab" gives 3 and a string of 2
// chars; a size of 0 (failure) or 1 (an empty text) yields an empty string.
std::string Utf8(const wchar_t* text) {
    if (text == nullptr) return {};
    const int size = WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
    if (size <= 1) return {};
    std::string out(static_cast<std::size_t>(size - 1), '\0');
    (void)WideCharToMultiByte(CP_UTF8, 0, text, -1, out.data(), size, nullptr, nullptr);
    return out;
}

// Device-interface notifications of the HID class. Windows 8 and later: CM_Register_Notification,
// whose callback runs on a system thread. Where cfgmgr32 does not export it (Wine 8.0):
// RegisterDeviceNotificationW on a message-only window of the thread that waits.
class InterfaceMonitor final : public HotplugMonitor {
public:
    // A resource is released only if Open got that far: a config-manager monitor has no window,
    // and a fallback monitor has no notification handle.
    ~InterfaceMonitor() override {
        if (notification_ != nullptr && unregister_ != nullptr) (void)unregister_(notification_);
        if (deviceNotify_ != nullptr) (void)UnregisterDeviceNotification(deviceNotify_);
        if (window_ != nullptr) (void)DestroyWindow(window_);
        if (wake_ != nullptr) (void)CloseHandle(wake_);
    }

    bool Open(std::string& why) {
        // The event is auto-reset, so each SetEvent releases one Wait; a Wake with no Wait in
        // progress makes the next Wait return at once.
        wake_ = CreateEventW(nullptr, FALSE, FALSE, nullptr);
        if (wake_ == nullptr) return Fail(why, "CreateEventW");
        // The library is never freed, which keeps unregister_ valid until the destructor calls it.
        if (HMODULE cfgmgr = LoadLibraryW(L"cfgmgr32.dll")) {
            const auto registerNotification = reinterpret_cast<RegisterFunction>(
                reinterpret_cast<void*>(GetProcAddress(cfgmgr, "CM_Register_Notification")));
            unregister_ = reinterpret_cast<UnregisterFunction>(
                reinterpret_cast<void*>(GetProcAddress(cfgmgr, "CM_Unregister_Notification")));
            // Both exports are required, since registering a callback that could never be
            // unregistered would leave it pointing at a destroyed monitor.
            if (registerNotification != nullptr && unregister_ != nullptr) {
                CM_NOTIFY_FILTER filter{};
                filter.cbSize = sizeof filter;
                filter.FilterType = CM_NOTIFY_FILTER_TYPE_DEVICEINTERFACE;
                filter.u.DeviceInterface.ClassGuid = kHidInterface;
                if (registerNotification(&filter, this, &InterfaceMonitor::OnNotification,
                                         &notification_) == CR_SUCCESS) {
                    mechanism_ = "CM_Register_Notification";
                    return true;
                }
                // Cleared so that the destructor does not unregister a handle that was never
                // registered.
                notification_ = nullptr;
            }
        }
        // Also reached when cfgmgr32 cannot be loaded at all.
        return OpenWindow(why);
    }

    // A negative timeout waits without limit; the message pump runs after every wake, so window
    // notifications are turned into events on this thread.
    std::vector<HotplugEvent> Wait(int timeoutMs) override {
        // No time limit of its own: a stop request wakes it (the caller's console handler).
        const DWORD wait = timeoutMs < 0 ? INFINITE : static_cast<DWORD>(timeoutMs);
        (void)MsgWaitForMultipleObjects(1, &wake_, FALSE, wait, QS_ALLINPUT);
        MSG message;
        while (PeekMessageW(&message, window_, 0, 0, PM_REMOVE)) DispatchMessageW(&message);
        std::vector<HotplugEvent> events;
        // The swap takes everything queued since the last Wait and leaves the queue empty; a
        // timeout or a Wake can return an empty vector.
        std::lock_guard<std::mutex> lock(mutex_);
        events.swap(events_);
        return events;
    }

    void Wake() override { (void)SetEvent(wake_); }

    const char* Mechanism() const override { return mechanism_; }

private:
    // Must run right after the failing call, before GetLastError changes, giving text such as
    // "CreateEventW failed (error 5)".
    static bool Fail(std::string& why, const char* call) {
        why = std::string(call) + " failed (error " + std::to_string(GetLastError()) + ")";
        return false;
    }

    // The event is set after the lock is released, so a woken Wait does not immediately block on
    // the mutex.
    void Add(HotplugEvent::Kind kind, const wchar_t* path) {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            events_.push_back({kind, Utf8(path)});
        }
        (void)SetEvent(wake_);
    }

    // The context is the `this` passed at registration; any action other than arrival or removal
    // is ignored.
    static DWORD CALLBACK OnNotification(HCMNOTIFICATION, PVOID context, CM_NOTIFY_ACTION action,
                                         PCM_NOTIFY_EVENT_DATA data, DWORD) {
        auto* self = static_cast<InterfaceMonitor*>(context);
        if (action == CM_NOTIFY_ACTION_DEVICEINTERFACEARRIVAL) {
            self->Add(HotplugEvent::Kind::Added, data->u.DeviceInterface.SymbolicLink);
        } else if (action == CM_NOTIFY_ACTION_DEVICEINTERFACEREMOVAL) {
            self->Add(HotplugEvent::Kind::Removed, data->u.DeviceInterface.SymbolicLink);
        }
        return ERROR_SUCCESS;
    }

    // GWLP_USERDATA is set only after CreateWindowExW returns, so messages arriving before that
    // see a null self, which the check skips.
    static LRESULT CALLBACK WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
        if (message == WM_DEVICECHANGE &&
            (wParam == DBT_DEVICEARRIVAL || wParam == DBT_DEVICEREMOVECOMPLETE)) {
            const auto* header = reinterpret_cast<const DEV_BROADCAST_HDR*>(lParam);
            auto* self =
                reinterpret_cast<InterfaceMonitor*>(GetWindowLongPtrW(window, GWLP_USERDATA));
            if (self != nullptr && header != nullptr &&
                header->dbch_devicetype == DBT_DEVTYP_DEVICEINTERFACE) {
                const auto* device =
                    reinterpret_cast<const DEV_BROADCAST_DEVICEINTERFACE_W*>(lParam);
                self->Add(wParam == DBT_DEVICEARRIVAL ? HotplugEvent::Kind::Added
                                                      : HotplugEvent::Kind::Removed,
                          device->dbcc_name);
            }
            return TRUE;
        }
        return DefWindowProcW(window, message, wParam, lParam);
    }

    // The class is registered once per process; a later monitor reuses it, because
    // ERROR_CLASS_ALREADY_EXISTS is not treated as a failure.
    bool OpenWindow(std::string& why) {
        WNDCLASSEXW windowClass{};
        windowClass.cbSize = sizeof windowClass;
        windowClass.lpfnWndProc = &InterfaceMonitor::WindowProc;
        windowClass.hInstance = GetModuleHandleW(nullptr);
        windowClass.lpszClassName = L"RavavuHotplug";
        if (RegisterClassExW(&windowClass) == 0 && GetLastError() != ERROR_CLASS_ALREADY_EXISTS) {
            return Fail(why, "RegisterClassExW");
        }
        window_ = CreateWindowExW(0, windowClass.lpszClassName, L"", 0, 0, 0, 0, 0, HWND_MESSAGE,
                                  nullptr, windowClass.hInstance, nullptr);
        if (window_ == nullptr) return Fail(why, "CreateWindowExW");
        (void)SetWindowLongPtrW(window_, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
        DEV_BROADCAST_DEVICEINTERFACE_W filter{};
        filter.dbcc_size = sizeof filter;
        filter.dbcc_devicetype = DBT_DEVTYP_DEVICEINTERFACE;
        filter.dbcc_classguid = kHidInterface;
        deviceNotify_ = RegisterDeviceNotificationW(window_, &filter, DEVICE_NOTIFY_WINDOW_HANDLE);
        if (deviceNotify_ == nullptr) return Fail(why, "RegisterDeviceNotificationW");
        mechanism_ = "RegisterDeviceNotificationW";
        return true;
    }

    HANDLE wake_ = nullptr;
    HCMNOTIFICATION notification_ = nullptr;
    UnregisterFunction unregister_ = nullptr;
    HWND window_ = nullptr;
    HDEVNOTIFY deviceNotify_ = nullptr;
    // Empty until Open succeeds; it only ever points at string literals.
    const char* mechanism_ = "";
    // Guards events_ only; it is taken by Add from the callback thread and by Wait.
    std::mutex mutex_;
    std::vector<HotplugEvent> events_;
};

}  // namespace

// When Open fails, `why` says which call failed, and the partly opened monitor is destroyed,
// releasing whatever it got.
std::unique_ptr<HotplugMonitor> HotplugMonitor::Create(std::string& why) {
    auto monitor = std::make_unique<InterfaceMonitor>();
    if (!monitor->Open(why)) return nullptr;
    return monitor;
}

}  // namespace ravavu
