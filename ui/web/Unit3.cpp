#include "Unit3.h"

#include <emscripten.h>

#include "Connect.h"
#include "DeviceText.h"
#include "Handles.h"
#include "Link.h"
#include "Pump.h"
#include "Read_tr.h"
#include "hid_webhid.h"

// The page's controls, in page.js (Module.view). Each leaves alone what already shows the value
// it is given: the pump applies the disconnected state and the rest colour at every tick.
EM_JS(void, view_disconnected, (), { Module.view.disconnected(); });
EM_JS(void, view_colour, (int which), { Module.view.colour(which); });
EM_JS(void, view_identified,
      (const char16_t* model, int modelLength, const char16_t* id, int idLength, int massStorage), {
          Module.view.identified(UTF16ToString(model, modelLength * 2),
                                 UTF16ToString(id, idLength * 2), massStorage);
      });
EM_JS(void, view_label, (const char16_t* text, int length),
      { Module.view.label(UTF16ToString(text, length * 2)); });
EM_JS(void, view_append, (const char16_t* text, int length),
      { Module.view.append(UTF16ToString(text, length * 2)); });

namespace ravavu {

TForm3* Form3 = nullptr;

namespace {

enum Colour { kRestColour = 1, kDeviceLostColour = 2 };

// The browser hands over input reports and failures per device; the reader thread elsewhere
// reads the handle in DeviceHandle, so that is the handle they belong to.
void ReportArrived(int device, const unsigned char* data, int length) {
    hid_device* current = DeviceHandle.load();
    // A device that Connect has replaced is no longer read.
    if (current == nullptr || webhid::DeviceOf(current) != device) return;
    DeviceReport buffer{};
    for (int i = 0; i < length && i < static_cast<int>(buffer.size()); ++i) buffer[i] = data[i];
    LinkHandles& handles = LinkHandles::Get();
    MutexLock lock(handles.mutex);
    HandleReadResult(handles, current, length, buffer, {});
}

void DeviceFailed(int device) {
    hid_device* handle = DeviceHandle.load();
    // A device that Connect has replaced fails as a read still pending on it would.
    if (handle == nullptr || webhid::DeviceOf(handle) != device)
        handle = webhid::NewestHandle(device);
    if (handle == nullptr) return;
    LinkHandles& handles = LinkHandles::Get();
    MutexLock lock(handles.mutex);
    // Already on the window's thread: the device-lost state is applied at once.
    HandleReadResult(handles, handle, -1, DeviceReport{}, [] { Form3->ApplyDeviceLostState(); });
}

}  // namespace

std::u16string WideText(const std::string& text) {
    std::u16string wide;
    wide.reserve(text.size());
    const auto* s = reinterpret_cast<const unsigned char*>(text.data());
    const std::size_t n = text.size();
    for (std::size_t i = 0; i < n;) {
        const unsigned char lead = s[i];
        if (lead < 0x80) {
            wide.push_back(lead);
            ++i;
            continue;
        }
        // Length and the range of the second byte, as the Encoding Standard's decoder has them.
        int more = 0;
        unsigned char low = 0x80, high = 0xBF;
        char32_t cp = 0;
        if (lead >= 0xC2 && lead <= 0xDF) {
            more = 1;
            cp = lead & 0x1F;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            more = 2;
            cp = lead & 0x0F;
            if (lead == 0xE0) low = 0xA0;
            if (lead == 0xED) high = 0x9F;
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            more = 3;
            cp = lead & 0x07;
            if (lead == 0xF0) low = 0x90;
            if (lead == 0xF4) high = 0x8F;
        } else {
            wide.push_back(u'\uFFFD');
            ++i;
            continue;
        }
        std::size_t j = i + 1;
        bool ok = true;
        for (int k = 0; k < more; ++k, ++j) {
            const unsigned char lo = k == 0 ? low : 0x80, hi = k == 0 ? high : 0xBF;
            if (j >= n || s[j] < lo || s[j] > hi) {
                ok = false;
                break;
            }
            cp = (cp << 6) | (s[j] & 0x3F);
        }
        if (!ok) {
            // The maximal subpart read so far becomes one replacement character.
            wide.push_back(u'\uFFFD');
            i = j;
            continue;
        }
        if (cp >= 0x10000) {
            cp -= 0x10000;
            wide.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
            wide.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
        } else {
            wide.push_back(static_cast<char16_t>(cp));
        }
        i = j;
    }
    return wide;
}

void TForm3::ApplyDisconnectedState() { view_disconnected(); }

void TForm3::ApplyRestColour() { view_colour(kRestColour); }

void TForm3::ApplyIdentifiedState(const std::string& modelText, const std::string& uniqueIdText,
                                  MassStorageSwitch massStorage) {
    const std::u16string model = WideText(modelText);
    const std::u16string id = WideText(uniqueIdText);
    view_identified(model.data(), static_cast<int>(model.size()), id.data(),
                    static_cast<int>(id.size()), static_cast<int>(massStorage));
}

void TForm3::ApplyDeviceLostState() {
    const std::u16string text = WideText(kDeviceLostText);
    view_label(text.data(), static_cast<int>(text.size()));
    view_colour(kDeviceLostColour);
}

void TForm3::AppendLogLine(const std::string& line) {
    std::u16string oneLine = WideText(line);
    ShowLineBreaksAsSpaces(oneLine.data(), oneLine.size());
    view_append(oneLine.data(), static_cast<int>(oneLine.size()));
}

}  // namespace ravavu

using namespace ravavu;

// The window's handlers, called by page.js.
extern "C" {

EMSCRIPTEN_KEEPALIVE void ravavu_FormCreate() {
    static TForm3 form;
    Form3 = &form;
    webhid::SetEventSink({ReportArrived, DeviceFailed});
}

// Runs once the page has listed and opened the granted controllers (WebHid.prepareConnect).
// 0: no controller, 1: the open failed, 2: opened and asked to identify itself.
EMSCRIPTEN_KEEPALIVE int ravavu_Button1Click() {
    const ConnectResult result = Connect(*Form3);
    switch (result.outcome) {
        case ConnectOutcome::NoDevice:
            return 0;
        case ConnectOutcome::OpenFailed:
            return 1;
        case ConnectOutcome::Opened:
            break;
    }
    return 2;
}

EMSCRIPTEN_KEEPALIVE void ravavu_Button5Click() { SendCommand(cmdMassStorage); }

// One tick of the pump. Bit 0: reports are still queued; bit 1: a controller is open.
EMSCRIPTEN_KEEPALIVE int ravavu_Timer1Timer() {
    {
        LinkHandles& handles = LinkHandles::Get();
        MutexLock lock(handles.mutex);
        // No read is ever pending in the page, so handles Connect superseded can go at once.
        handles.CloseRetired();
    }
    PumpTick(*Form3);
    bool queued = false;
    {
        std::lock_guard<std::mutex> lock(QueueMutex);
        queued = !ReportQueue.empty();
    }
    return (queued ? 1 : 0) | (DeviceHandle.load() != nullptr ? 2 : 0);
}

// For the page's tests only (page.js exposes them with its manual pump): the reports waiting
// for a tick, and whether the link holds a device.
EMSCRIPTEN_KEEPALIVE int ravavu_QueuedReports() {
    std::lock_guard<std::mutex> lock(QueueMutex);
    return static_cast<int>(ReportQueue.size());
}

EMSCRIPTEN_KEEPALIVE int ravavu_Connected() { return DeviceHandle.load() != nullptr ? 1 : 0; }

}  // extern "C"
