// Feeds arbitrary reports to the receive path without a window: each report goes once straight
// to DispatchReport and once through ReportQueue and PumpTick, and a recording window checks
// every state it is asked to apply against what the report must do.
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "FuzzOracle.h"
#include "Handles.h"
#include "Link.h"
#include "Pump.h"
#include "Read_tr.h"

using namespace ravavu;
using namespace ravavu::fuzz;

namespace {

struct Call {
    enum Kind { Disconnected, Rest, Identified, Lost, Log } kind;
    QString text;
    QString uniqueId;
    MassStorageSwitch massStorage = MassStorageSwitch::Unchanged;
};

// Checks what can be checked of each state on its own and records it in order.
class RecordingWindow : public WindowStates {
public:
    std::vector<Call> calls;
    std::uint32_t dispatchedCode = 0;  // the code of the report being handled

    void ApplyDisconnectedState() override { calls.push_back({Call::Disconnected, {}, {}}); }
    void ApplyRestColour() override { calls.push_back({Call::Rest, {}, {}}); }
    void ApplyIdentifiedState(const std::string& model, const std::string& uniqueId,
                              MassStorageSwitch massStorage) override {
        const QString modelText = WindowText(model);
        const QString uniqueIdText = WindowText(uniqueId);
        Check(IsKnownModelText(modelText), "identified with an unknown model text", modelText);
        Check(IsUniqueIdText(uniqueIdText), "malformed unique ID text", uniqueIdText);
        const bool decides = dispatchedCode >= 0xF00FE012 && dispatchedCode <= 0xF00FE015;
        Check(decides == (massStorage != MassStorageSwitch::Unchanged),
              "mass-storage switch decided by the wrong announcement",
              QString::number(dispatchedCode, 16));
        calls.push_back({Call::Identified, modelText, uniqueIdText, massStorage});
    }
    void ApplyDeviceLostState() override { calls.push_back({Call::Lost, {}, {}}); }
    void AppendLogLine(const std::string& text) override {
        const QString line = WindowText(text);
        CheckLogLine(line);
        calls.push_back({Call::Log, line, {}});
    }
};

void CheckEffect(const std::vector<Call>& calls, std::size_t& at, const Effect& expected) {
    switch (expected.kind) {
        case Effect::None:
            return;
        case Effect::Log:
            Check(at < calls.size() && calls[at].kind == Call::Log, "missing log line",
                  expected.text);
            Check(calls[at].text == expected.text, "wrong log line", calls[at].text);
            break;
        case Effect::Identified:
            Check(at < calls.size() && calls[at].kind == Call::Identified,
                  "missing identified state", expected.text);
            Check(calls[at].text == expected.text, "wrong model text", calls[at].text);
            Check(calls[at].uniqueId == expected.uniqueId, "wrong unique ID", calls[at].uniqueId);
            Check(calls[at].massStorage == expected.massStorage, "wrong mass-storage switch",
                  expected.text);
            break;
    }
    ++at;
}

void EnsureNoDevice() {
    LinkHandles& handles = LinkHandles::Get();
    MutexLock lock(handles.mutex);
    handles.CloseAll();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::vector<DeviceReport> reports = ReportsOf(data, size);
    EnsureNoDevice();
    {
        std::lock_guard<std::mutex> lock(QueueMutex);
        ReportQueue.clear();
    }

    // Straight to the dispatcher: exactly the report's own effect, nothing else.
    std::vector<Effect> effects;
    for (const DeviceReport& r : reports) {
        RecordingWindow window;
        window.dispatchedCode = Be32(r.data() + 1);
        const DeviceReport copy = r;
        DispatchReport(r, window);
        Check(copy == r, "DispatchReport changed the report");
        effects.push_back(ExpectedEffect(r));
        std::size_t at = 0;
        CheckEffect(window.calls, at, effects.back());
        Check(at == window.calls.size(), "unexpected window state for a report",
              QString::number(window.dispatchedCode, 16));
    }

    // Through the queue: one report per tick, then the disconnected state (no device is open)
    // and the rest colour; a tick with an empty queue only applies those two.
    {
        std::lock_guard<std::mutex> lock(QueueMutex);
        for (const DeviceReport& r : reports) ReportQueue.push_back(r);
    }
    RecordingWindow window;
    std::size_t at = 0;
    for (std::size_t tick = 0; tick <= reports.size(); ++tick) {
        if (tick < reports.size()) {
            window.dispatchedCode = Be32(reports[tick].data() + 1);
            PumpTick(window);
            CheckEffect(window.calls, at, effects[tick]);
        } else {
            PumpTick(window);
        }
        Check(at + 2 == window.calls.size() && window.calls[at].kind == Call::Disconnected &&
                  window.calls[at + 1].kind == Call::Rest,
              "a tick did not end with the disconnected state and the rest colour");
        at += 2;
    }
    std::lock_guard<std::mutex> lock(QueueMutex);
    Check(ReportQueue.empty(), "reports left in the queue after one tick each");
    return 0;
}
