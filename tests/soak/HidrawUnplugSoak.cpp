// Unplug and replug with traffic, many times, through the real hidapi (hidraw) and the whole
// window with its real 1 ms timer, against a virtual-controller controller; run as
// virtual-controller's command. Every report that passed the reader's checksum is dispatched, in
// order, none twice; the window returns to the disconnected state after each loss; every handle
// Connect opened is closed again; memory stays flat (run it under the asan preset for the leak
// check). Prints its figures. Usage: hidraw_unplug_soak [cycles]
#include <malloc.h>

#include <QApplication>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "Announcements.h"
#include "Controller.h"
#include "HostedControllers.h"
#include "Link.h"
#include "LogMemo.h"
#include "Read_tr.h"
#include "RecordingForm.h"
#include "Unit3.h"

using namespace ravavu;
using soak::RecordingForm;
using soak::ResidentKiB;
using soak::UiWaitFor;

namespace {

// Bytes the C library's allocator has handed out and not got back (not under a sanitizer, whose
// allocator this does not see).
long HeapInUseKiB() { return static_cast<long>(mallinfo2().uordblks / 1024); }

long OpenDescriptors() {
    long count = 0;
    for ([[maybe_unused]] const auto& entry :
         std::filesystem::directory_iterator("/proc/self/fd")) {
        ++count;
    }
    return count;
}

DeviceReport ReportOf(const std::string& hex, std::size_t& size) {
    DeviceReport report{};  // the reader's buffer is zero-filled before each read
    size = std::min(hex.size() / 2, report.size());
    for (std::size_t i = 0; i < size; ++i) {
        report[i] = static_cast<std::uint8_t>(std::stoi(hex.substr(2 * i, 2), nullptr, 16));
    }
    return report;
}

// What the window logs for a report that passes the checksum, worked out independently of the
// pump: a device text gives "USB: " and the payload up to its first zero.
std::string LogLineOf(const DeviceReport& report) {
    std::string line = "USB: ";
    for (std::size_t i = kPayloadOffset; i < kChecksumOffset && report[i] != 0; ++i) {
        line.push_back(static_cast<char>(report[i]));
    }
    return line;
}

// Whether the reader takes what a read returns: something was read and the checksum holds.
bool Passes(const DeviceReport& report, std::size_t size) { return size > 0 && ChecksumOk(report); }

struct SpoilKind {
    const char* name;
    vc::Fault fault;
};
constexpr SpoilKind kSpoils[] = {{"checksum", vc::Fault::BadChecksum},
                                 {"le-checksum", vc::Fault::LittleEndianChecksum},
                                 {"short", vc::Fault::Short},
                                 {"empty", vc::Fault::Empty}};

bool Fail(const char* what, int cycle) {
    std::fprintf(stderr, "cycle %d: %s\n", cycle, what);
    return false;
}

void ShowDifference(const std::vector<std::string>& got, const std::vector<std::string>& want,
                    const char* wantName) {
    std::fprintf(stderr, "  dispatched | %s\n", wantName);
    for (std::size_t i = 0; i < std::max(got.size(), want.size()); ++i) {
        std::fprintf(stderr, "  %s | %s\n", i < got.size() ? got[i].c_str() : "-",
                     i < want.size() ? want[i].c_str() : "-");
    }
}

}  // namespace

int main(int argc, char** argv) {
    if (const std::string why = soak::HostedControllers::MissingReason(); !why.empty()) {
        return soak::CannotHost(why);
    }
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const int cycles = argc > 1 ? std::atoi(argv[1]) : 200;
    const QString kIdentified = QStringLiteral("Connected Ravko Tessa-M3 WX");

    soak::HostedControllers controllers(true);
    if (!controllers.Usable()) return soak::CannotHost("cannot open the event log or the FIFO");

    // What the reader read, as the event log tells it, turned into what must be dispatched.
    std::vector<std::string> readLines;
    int readAnnouncements = 0;
    long spoiltRead = 0;
    controllers.OnRead([&](const std::string& hex) {
        std::size_t size = 0;
        const DeviceReport report = ReportOf(hex, size);
        if (!Passes(report, size)) {
            ++spoiltRead;
        } else if (MessageCode(report) == kDeviceTextCode) {
            readLines.push_back(LogLineOf(report));
        } else if (FindAnnouncement(MessageCode(report)) != nullptr) {
            ++readAnnouncements;
        }
    });

    RecordingForm window;
    window.show();
    auto* label = window.findChild<QLabel*>("Label1");
    auto* edit = window.findChild<QLineEdit*>("Edit1");
    auto* memo = window.findChild<LogMemo*>("Memo1");
    auto* button5 = window.findChild<QPushButton*>("Button5");
    auto* panel0 = window.findChild<QLabel*>("StatusPanel0");
    auto* panel1 = window.findChild<QLabel*>("StatusPanel1");

    std::mt19937 rng(4712);
    QElapsedTimer clock;
    clock.start();
    long rssAfterWarmUp = 0;
    long fdsAfterWarmUp = 0;
    long heapAfterWarmUp = 0;
    std::size_t dispatchedTotal = 0;
    long spoiltSent = 0;
    long spoiltPassing = 0;
    bool ok = true;
    for (int cycle = 0; cycle < cycles && ok; ++cycle) {
        if (cycle > 0 && !controllers.Command("replug")) {
            ok = Fail("replug failed", cycle);
            break;
        }
        controllers.Update();
        const long opensBefore = controllers.Counts().opens;
        window.lines.clear();
        readLines.clear();
        readAnnouncements = 0;
        window.identified = window.lost = 0;
        std::vector<std::string> expected;

        window.Button1Click();
        if (DeviceHandle.load() == nullptr) {
            ok = Fail("Connect opened nothing", cycle);
            break;
        }
        if (!UiWaitFor([&] { return label->text() == kIdentified; })) {
            ok = Fail("the controller was never identified", cycle);
            break;
        }
        // Everything valid sent so far has reached the queue or the log, so the spoilt reports
        // still on their way are fewer than one burst: a burst that follows cannot overflow the
        // 64 reports an open file buffers for its reader.
        auto readerIdle = [&] {
            return UiWaitFor([&] {
                std::lock_guard<std::mutex> lock(QueueMutex);
                return window.lines.size() + ReportQueue.size() >= expected.size();
            });
        };
        const int bursts = 1 + static_cast<int>(rng() % 4);
        for (int burst = 0; burst < bursts && ok; ++burst) {
            if (!readerIdle()) {
                ok = Fail("the reader never caught up", cycle);
                break;
            }
            std::string lines;
            for (int i = 0; i < 20; ++i) {
                const std::string text = "c" + std::to_string(cycle) + "b" + std::to_string(burst) +
                                         "n" + std::to_string(i);
                if (rng() % 5 == 0) {
                    const SpoilKind& kind = kSpoils[rng() % std::size(kSpoils)];
                    lines += std::string("spoil ") + kind.name + " " + text + "\n";
                    // A spoilt report that happens to pass (a checksum whose bytes read the same
                    // both ways round) is a valid report, and must be dispatched.
                    const vc::Chunk chunk =
                        vc::Controller::Spoil(vc::Controller::TextReport(text), kind.fault);
                    std::size_t size = chunk.size();
                    DeviceReport report{};
                    std::copy(chunk.begin(), chunk.end(), report.begin());
                    ++spoiltSent;
                    if (Passes(report, size)) {
                        ++spoiltPassing;
                        expected.push_back("USB: " + text);
                    }
                } else {
                    lines += "text " + text + "\n";
                    expected.push_back("USB: " + text);
                }
            }
            if (!controllers.Post(lines, 20)) ok = Fail("cannot write to the control FIFO", cycle);
        }
        if (!ok) break;
        // Sometimes the loss comes while the last burst is still on its way to the reader.
        if (rng() % 2 == 0) readerIdle();
        controllers.Post("unplug");

        // The loss shows; the queue drains one report per tick; both handles are closed.
        const bool settled = UiWaitFor([&] {
            std::lock_guard<std::mutex> lock(QueueMutex);
            return controllers.CommandsDone() && ReportQueue.empty() &&
                   label->text() == "Waiting for device:" && DeviceHandle.load() == nullptr &&
                   controllers.Counts().closes == controllers.Counts().opens;
        });
        if (!settled) {
            ok = Fail("the window never showed the loss, or a handle stayed open", cycle);
            break;
        }
        // A few more ticks, each applying the disconnected state.
        const long ticks = window.disconnectedTicks;
        UiWaitFor([&] { return window.disconnectedTicks >= ticks + 3; });
        if (!controllers.Counts().controlErrors.empty()) {
            ok = Fail(controllers.Counts().controlErrors.back().c_str(), cycle);
        }
        if (controllers.Counts().opens - opensBefore != 2) {
            ok = Fail("Connect did not open the controller exactly twice", cycle);
        }
        if (!edit->text().isEmpty() || button5->isEnabled() || !memo->isEmpty() ||
            !panel0->text().isEmpty() || !panel1->text().isEmpty()) {
            ok = Fail("not back in the disconnected state", cycle);
        }
        if (window.palette().color(QPalette::Window) != QColor(170, 204, 170)) {
            ok = Fail("not back to the rest colour", cycle);
        }
        if (window.identified != 1 || readAnnouncements != 1) {
            std::fprintf(stderr, "cycle %d: %d announcements read, %d identified states\n", cycle,
                         readAnnouncements, window.identified);
            ok = false;
        }
        if (window.lost != 1) ok = Fail("the loss was not shown exactly once", cycle);
        if (window.lines != readLines) {
            std::fprintf(stderr, "cycle %d: dispatched is not what passed the reader's checksum\n",
                         cycle);
            ShowDifference(window.lines, readLines, "read and valid");
            ok = false;
        } else if (window.lines != expected) {
            std::fprintf(stderr, "cycle %d: the reader did not get every report sent\n", cycle);
            ShowDifference(window.lines, expected, "sent and valid");
            ok = false;
        }
        dispatchedTotal += window.lines.size();
        if (cycle == 9) {
            rssAfterWarmUp = ResidentKiB();
            fdsAfterWarmUp = OpenDescriptors();
            heapAfterWarmUp = HeapInUseKiB();
        }
    }

    const long rssEnd = ResidentKiB();
    const long fdsEnd = OpenDescriptors();
    const long heapEnd = HeapInUseKiB();
    controllers.Update();
    const soak::EventCounts& counts = controllers.Counts();
    std::printf("hidraw unplug soak: %d cycles, %zu text reports dispatched in order, %lld ms\n",
                cycles, dispatchedTotal, static_cast<long long>(clock.elapsed()));
    std::printf(
        "  reads %ld (%ld rejected by the checksum), failed reads %ld; spoilt reports sent"
        " %ld, of which passing the checksum %ld\n",
        counts.reads, spoiltRead, counts.readFailed, spoiltSent, spoiltPassing);
    std::printf("  files opened %ld, closed %ld\n", counts.opens, counts.closes);
    std::printf("  resident memory after 10 cycles %ld KiB, at the end %ld KiB\n", rssAfterWarmUp,
                rssEnd);
    if (heapEnd > 0) {
        std::printf("  heap in use after 10 cycles %ld KiB, at the end %ld KiB\n", heapAfterWarmUp,
                    heapEnd);
    } else {
        std::printf("  heap in use: not seen (a sanitizer's allocator)\n");
    }
    std::printf("  open descriptors after 10 cycles %ld, at the end %ld\n", fdsAfterWarmUp, fdsEnd);
    if (cycles > 10 && fdsEnd > fdsAfterWarmUp) ok = Fail("descriptors leak", cycles);
    std::printf("%s\n", ok ? "PASS" : "FAIL");
    return ok ? 0 : 1;
}
