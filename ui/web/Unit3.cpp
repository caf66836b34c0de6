#include "Unit3.h"

#include <emscripten.h>

#include <memory>
#include <mutex>

#include "Connect.h"
#include "DeviceText.h"
#include "Link.h"
#include "Pump.h"
#include "Read_tr.h"

// The page's controls, in page.js (Module.view). Each leaves alone what already shows the value
// it is given: the pump applies the disconnected state and the rest colour at every tick.
EM_JS(void, view_disconnected, (), { Module.view.disconnected(); });
EM_JS(void, view_colour, (int which), { Module.view.colour(which); });
EM_JS(void, view_identified,
      (const char32_t* model, int modelLength, const char32_t* id, int idLength, int massStorage), {
          Module.view.identified(UTF32ToString(model, modelLength * 4),
                                 UTF32ToString(id, idLength * 4), massStorage);
      });
EM_JS(void, view_label, (const char32_t* text, int length),
      { Module.view.label(UTF32ToString(text, length * 4)); });
EM_JS(void, view_append, (const char32_t* text, int length),
      { Module.view.append(UTF32ToString(text, length * 4)); });

namespace ravavu {

TForm3* Form3 = nullptr;

std::unique_ptr<ReadThread> ReaderThread;

namespace {

enum Colour { kRestColour = 1, kDeviceLostColour = 2 };

}  // namespace

void TForm3::ApplyDisconnectedState() { view_disconnected(); }

void TForm3::ApplyRestColour() { view_colour(kRestColour); }

void TForm3::ApplyIdentifiedState(const std::string& modelText, const std::string& uniqueIdText,
                                  MassStorageSwitch massStorage) {
    const std::u32string model = DecodeUtf8(modelText);
    const std::u32string id = DecodeUtf8(uniqueIdText);
    view_identified(model.data(), static_cast<int>(model.size()), id.data(),
                    static_cast<int>(id.size()), static_cast<int>(massStorage));
}

void TForm3::ApplyDeviceLostState() {
    const std::u32string text = DecodeUtf8(kDeviceLostText);
    view_label(text.data(), static_cast<int>(text.size()));
    view_colour(kDeviceLostColour);
}

void TForm3::AppendLogLine(const std::string& line) {
    std::u32string oneLine = DecodeUtf8(line);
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
    // The reader takes the browser's report events on this thread, so the device-lost state is
    // applied at once.
    ReaderThread = std::make_unique<ReadThread>(false, [] { Form3->ApplyDeviceLostState(); });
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

// One tick of the pump. Returns when the next is due, in milliseconds: 0 while reports are still
// queued (at once, in the next task), otherwise the pump's own interval.
EMSCRIPTEN_KEEPALIVE int ravavu_Timer1Timer() {
    PumpTick(*Form3);
    {
        std::lock_guard<std::mutex> lock(QueueMutex);
        if (!ReportQueue.empty()) return 0;
    }
    return static_cast<int>(PumpInterval().count());
}

// For the page's tests only (page.js exposes them with its manual pump): the reports waiting
// for a tick, and whether the link holds a device.
EMSCRIPTEN_KEEPALIVE int ravavu_QueuedReports() {
    std::lock_guard<std::mutex> lock(QueueMutex);
    return static_cast<int>(ReportQueue.size());
}

EMSCRIPTEN_KEEPALIVE int ravavu_Connected() { return DeviceHandle.load() != nullptr ? 1 : 0; }

}  // extern "C"
