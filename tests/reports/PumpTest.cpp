/*
 * Tests PumpTick and DispatchReport against a window that records each applied state as a string.
 * A tick drains the queued reports into log lines, applies the disconnected state when no device
 * is open, and always ends with the rest colour. A throwing handler must leave the queue's mutex
 * unlocked and its report consumed. An announcement from every table row must reach a plain window
 * as exactly one identified state, and a field-recording window as one Announcement carrying the
 * same model, ID and mass-storage fields.
 */
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <stdexcept>

#include "Announcements.h"
#include "LinkFixture.h"
#include "Pump.h"

namespace ravavu {
namespace {

// Records which states the pump applied, in order.
class RecordingWindow : public WindowStates {
public:
    // Every applied state in call order, so a test can compare the whole sequence at once.
    std::vector<std::string> calls;
    // When set, each log line throws, as a failing front-end handler would.
    bool throwOnLog = false;

    void ApplyDisconnectedState() override { calls.push_back("disconnected"); }
    void ApplyRestColour() override { calls.push_back("rest"); }
    void ApplyIdentifiedState(const std::string& model, const std::string& id,
                              MassStorageSwitch ms) override {
        calls.push_back("identified " + model + " " + id + " " +
                        std::to_string(static_cast<int>(ms)));
    }
    void ApplyDeviceLostState() override { calls.push_back("lost"); }
    void AppendLogLine(const std::string& line) override {
        if (throwOnLog) throw std::runtime_error("handler failed");
        calls.push_back("log " + line);
    }
};

using test::Enqueue;

class Pump : public test::LinkFixture {
protected:
    RecordingWindow window;
};

TEST_F(Pump, TickOrderWithoutADevice) {
    Enqueue(vc::Controller::TextReport("a"));
    PumpTick(window);
    // The queued line is logged first, then the disconnected state because nothing is open, then
    // the rest colour.
    EXPECT_EQ(window.calls, (std::vector<std::string>{"log USB: a", "disconnected", "rest"}));
}

TEST_F(Pump, TickWithADeviceAndAnEmptyQueueOnlySetsTheRestColour) {
    Attach();
    ASSERT_EQ(ConnectFirstDevice().outcome, ConnectOutcome::Opened);
    PumpTick(window);
    EXPECT_EQ(window.calls, std::vector<std::string>{"rest"});
}

TEST_F(Pump, AThrowingHandlerStillReleasesTheMutexAndConsumesTheReport) {
    window.throwOnLog = true;
    Enqueue(vc::Controller::TextReport("boom"));
    Enqueue(vc::Controller::TextReport("next"));
    EXPECT_THROW(PumpTick(window), std::runtime_error);
    // Succeeds only if the tick released the mutex while the exception left it; one report left
    // means "boom" was taken off the queue rather than kept for a retry.
    ASSERT_TRUE(QueueMutex.try_lock());
    EXPECT_EQ(ReportQueue.size(), 1u);
    QueueMutex.unlock();

    window.throwOnLog = false;
    PumpTick(window);
    // The next tick starts with "next", so the report whose handler threw is not logged a second
    // time.
    EXPECT_EQ(window.calls.front(), "log USB: next");
}

// A front end that records fields gets every announcement and text as fields; one that does not
// gets the window's texts, made from the same fields.
TEST_F(Pump, ReportsReachTheWindowAsTextsAndAsFields) {
    class FieldWindow : public RecordingWindow {
    public:
        std::vector<Announcement> announcements;
        std::vector<std::string> texts;
        void ApplyAnnouncement(const Announcement& a) override { announcements.push_back(a); }
        void AppendDeviceText(const std::string& text) override { texts.push_back(text); }
    } fields;
    // Twelve distinct bytes, so the 24-digit hex ID below would show any byte that was swapped,
    // dropped or printed in the wrong case.
    const std::array<std::uint8_t, kUniqueIdSize> id = {0x0F, 0x1E, 0x2D, 0x3C, 0x4B, 0x5A,
                                                        0x69, 0x78, 0x87, 0x96, 0xA5, 0xB4};
    for (const AnnouncementRow& row : AnnouncementTable) {
        SCOPED_TRACE(row.text);
        window.calls.clear();
        fields.announcements.clear();
        const DeviceReport report = vc::Controller::AnnouncementReport(row.code, 0x55, id);
        DispatchReport(report, window);
        DispatchReport(report, fields);
        const std::string label = row.text;
        ASSERT_EQ(label.rfind(kConnectedPrefix, 0), 0u);
        // Rows with a mass-storage rule expect the switch refused; every other row expects it
        // unchanged.
        const MassStorageSwitch ms =
            row.massStorageRule ? MassStorageSwitch::Refused : MassStorageSwitch::Unchanged;
        EXPECT_EQ(window.calls, std::vector<std::string>{"identified " + label +
                                                         " Unique ID: 0F1E2D3C4B5A69788796A5B4 " +
                                                         std::to_string(static_cast<int>(ms))});
        ASSERT_EQ(fields.announcements.size(), 1u);
        const Announcement& a = fields.announcements.front();
        EXPECT_EQ(a.code, row.code);
        EXPECT_EQ(std::string(a.label), label);
        // The model is the label with the connected prefix removed; the assertion above guarantees
        // the prefix is there.
        EXPECT_EQ(std::string(a.model), label.substr(std::strlen(kConnectedPrefix)));
        EXPECT_EQ(a.uniqueIdHex, "0F1E2D3C4B5A69788796A5B4");
        EXPECT_EQ(a.massStorage, ms);
        // The field window handles announcements itself, so none of the tick's identified states
        // ever reaches its recorded calls.
        EXPECT_TRUE(fields.calls.empty());
    }
    // A lone 0xE9 byte is not valid UTF-8, yet the field window receives it unchanged as raw
    // bytes, not decoded.
    DispatchReport(vc::Controller::TextReport("caf\xE9"), fields);
    EXPECT_EQ(fields.texts, std::vector<std::string>{"caf\xE9"});
}

}  // namespace
}  // namespace ravavu
