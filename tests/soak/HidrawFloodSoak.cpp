// A flood of random reports, none with a valid checksum, from a connected virtual-controller
// controller through the real hidapi (hidraw) into the whole window; run as virtual-controller's
// command. None may be accepted: no log line, no state change, the queue stays empty. The
// reader must still work afterwards. Prints how responsive the user-interface thread stayed (a
// 10 ms probe timer's worst lateness, and the worst gap between two pump ticks) and how many of
// the reports the reader got: the controller buffers 64 reports per open file and drops the newest
// when the reader falls behind, as hidraw does.
// Usage: hidraw_flood_soak [reports] [reports per second, 0: as fast as the FIFO takes them]
#include <sys/resource.h>
#include <unistd.h>

#include <QApplication>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <algorithm>
#include <atomic>
#include <cstdio>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "Announcements.h"
#include "HostedControllers.h"
#include "Link.h"
#include "Read_tr.h"
#include "RecordingForm.h"
#include "Unit3.h"

using namespace ravavu;

using soak::UiWaitFor;

namespace {

// The window, counting every state change and every pump tick's distance from the one before.
class WatchedForm : public soak::RecordingForm {
public:
    WatchedForm() { tick_.start(); }
    // Every tick ends with the rest colour.
    void ApplyRestColour() override {
        worstTickGapNs = std::max(worstTickGapNs, tick_.nsecsElapsed());
        tick_.restart();
        TForm3::ApplyRestColour();
    }
    void ResetTickGap() {
        worstTickGapNs = 0;
        tick_.restart();
    }
    qint64 worstTickGapNs = 0;

private:
    QElapsedTimer tick_;
};

// Where this thread's time went: running, runnable but waiting for a CPU (Linux schedstat),
// and how often it went to sleep or had to wait for a page from disk.
struct ThreadTimes {
    long long runNs = 0;
    long long runQueueNs = 0;
    long voluntarySwitches = 0;
    long majorFaults = 0;

    static ThreadTimes Now() {
        ThreadTimes t;
        if (std::FILE* f = std::fopen("/proc/thread-self/schedstat", "r")) {
            if (std::fscanf(f, "%lld %lld", &t.runNs, &t.runQueueNs) != 2) t.runNs = 0;
            std::fclose(f);
        }
        rusage usage{};
        getrusage(RUSAGE_THREAD, &usage);
        t.voluntarySwitches = usage.ru_nvcsw;
        t.majorFaults = usage.ru_majflt;
        return t;
    }
    ThreadTimes operator-(const ThreadTimes& o) const {
        return {runNs - o.runNs, runQueueNs - o.runQueueNs, voluntarySwitches - o.voluntarySwitches,
                majorFaults - o.majorFaults};
    }
    std::string Text() const {
        char text[160];
        std::snprintf(text, sizeof text,
                      "in it the thread ran %.1f ms, waited %.1f ms for a CPU, slept %ld times, "
                      "%ld major page faults",
                      runNs / 1e6, runQueueNs / 1e6, voluntarySwitches, majorFaults);
        return text;
    }
};

constexpr char kDigits[] = "0123456789ABCDEF";

// A random report the window would act on were it accepted (the code is the device text's or an
// announcement's), with a checksum made wrong on purpose.
std::string RandomRejectedReport(std::mt19937_64& rng) {
    DeviceReport report{};
    for (auto& byte : report) byte = static_cast<std::uint8_t>(rng());
    const std::uint32_t codes[] = {kDeviceTextCode, 0xF00FE00B, 0xF00FE012, 0xF00FE015};
    WriteBigEndian32(report.data() + kCodeOffset, codes[rng() % 8 == 0 ? 1 + rng() % 3 : 0]);
    const std::uint32_t wrong = static_cast<std::uint32_t>(rng() % 0xFFFFFFFFull) + 1;  // not 0
    WriteBigEndian32(report.data() + kChecksumOffset,
                     ReportCrc32(report.data(), kChecksumOffset) ^ wrong);
    std::string line = "send-hex ";
    for (std::uint8_t byte : report) {
        line.push_back(kDigits[byte >> 4]);
        line.push_back(kDigits[byte & 0x0F]);
    }
    line.push_back('\n');
    return line;
}

bool PassesChecksum(const std::string& hex) {
    if (hex.size() != 2 * kReportSize) return false;
    DeviceReport report{};
    for (std::size_t i = 0; i < kReportSize; ++i) {
        report[i] = static_cast<std::uint8_t>(std::stoi(hex.substr(2 * i, 2), nullptr, 16));
    }
    return ChecksumOk(report);
}

}  // namespace

int main(int argc, char** argv) {
    if (const std::string why = soak::HostedControllers::MissingReason(); !why.empty()) {
        return soak::CannotHost(why);
    }
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const long total = argc > 1 ? std::atol(argv[1]) : 1000000;
    const double rate = argc > 2 ? std::atof(argv[2]) : 50000;
    const QString kIdentified = QStringLiteral("Connected Ravko Tessa-M3 WX");

    soak::HostedControllers controllers;
    if (!controllers.Usable()) return soak::CannotHost("cannot open the event log or the FIFO");
    long validReads = 0;
    long shortReads = 0;
    controllers.OnRead([&](const std::string& hex) {
        if (hex.size() != 2 * kReportSize) ++shortReads;
        if (PassesChecksum(hex)) ++validReads;
    });

    WatchedForm window;
    window.show();
    auto* label = window.findChild<QLabel*>("Label1");
    auto* edit = window.findChild<QLineEdit*>("Edit1");
    auto* button5 = window.findChild<QPushButton*>("Button5");

    window.Button1Click();
    if (DeviceHandle.load() == nullptr ||
        !UiWaitFor([&] { return label->text() == kIdentified; })) {
        std::fprintf(stderr, "the controller was never identified\n");
        return 1;
    }
    // The reader is blocked in a read of an idle controller before the flood starts.
    if (!UiWaitFor([&] {
            controllers.Update();
            return controllers.Counts().lastReadWaits;
        })) {
        std::fprintf(stderr, "the reader never waited for a report\n");
        return 1;
    }
    const QString idBefore = edit->text();
    const bool button5Before = button5->isEnabled();
    const long readsBefore = controllers.Counts().reads;
    const long validBefore = validReads;  // the announcement
    const int identifiedBefore = window.identified;
    const long disconnectedBefore = window.disconnectedTicks;

    // The probe: how late the user-interface thread serves a 10 ms timer.
    QTimer probe;
    probe.setTimerType(Qt::PreciseTimer);
    probe.setInterval(10);
    QElapsedTimer sinceProbe;
    qint64 worstLatenessNs = 0;
    ThreadTimes worstPeriod;  // where the time of the latest period went
    ThreadTimes atLastTick = ThreadTimes::Now();
    long probeTicks = 0;
    bool queueEverNonEmpty = false;
    QObject::connect(&probe, &QTimer::timeout, [&] {
        const qint64 lateness = sinceProbe.nsecsElapsed() - 10'000'000;
        const ThreadTimes now = ThreadTimes::Now();
        if (lateness > worstLatenessNs) {
            worstLatenessNs = lateness;
            worstPeriod = now - atLastTick;
        }
        atLastTick = now;
        sinceProbe.restart();
        ++probeTicks;
        std::lock_guard<std::mutex> lock(QueueMutex);
        if (!ReportQueue.empty()) queueEverNonEmpty = true;
    });

    // The same figures for two seconds with the controller idle first: what the machine's load
    // alone does to them, to compare with the flood's.
    QEventLoop loop;
    window.ResetTickGap();
    sinceProbe.start();
    probe.start();
    QTimer::singleShot(2000, &loop, &QEventLoop::quit);
    loop.exec();
    const qint64 idleLatenessNs = worstLatenessNs;
    const qint64 idleTickGapNs = window.worstTickGapNs;
    const long idleProbeTicks = probeTicks;
    const ThreadTimes idlePeriod = worstPeriod;
    worstLatenessNs = 0;
    worstPeriod = {};
    probeTicks = 0;

    std::atomic<bool> driverOk{true};
    QElapsedTimer floodClock;
    floodClock.start();
    window.ResetTickGap();
    qint64 postedMs = 0, doneMs = 0, drainedMs = 0;
    // The flood runs on a thread of its own, so that this thread does nothing but its events.
    std::thread driver([&] {
        std::mt19937_64 rng(20240611);
        constexpr long kBatch = 50;
        const auto start = std::chrono::steady_clock::now();
        for (long sent = 0; sent < total && driverOk;) {
            if (rate > 0) {
                // Pacing, not waiting for anything: the batch is due at this time.
                std::this_thread::sleep_until(
                    start + std::chrono::microseconds(static_cast<long long>(sent * 1e6 / rate)));
            }
            const long count = std::min(kBatch, total - sent);
            std::string lines;
            for (long i = 0; i < count; ++i) lines += RandomRejectedReport(rng);
            if (!controllers.Post(lines, count)) driverOk = false;
            sent += count;
        }
        postedMs = floodClock.elapsed();
        // Carried out, then read to the end: the reader waits again on an empty buffer.
        if (!controllers.WaitFor([&] { return controllers.CommandsDone(); },
                                 std::chrono::seconds(600))) {
            std::fprintf(stderr, "the controller never took every report\n");
            driverOk = false;
        }
        doneMs = floodClock.elapsed();
        if (driverOk && !controllers.WaitFor([&] { return controllers.Counts().lastReadWaits; },
                                             std::chrono::seconds(60))) {
            std::fprintf(stderr, "the reader never caught up with the flood\n");
            driverOk = false;
        }
        drainedMs = floodClock.elapsed();
        QMetaObject::invokeMethod(&loop, &QEventLoop::quit, Qt::QueuedConnection);
    });
    loop.exec();
    probe.stop();
    driver.join();
    const qint64 worstTickGapNs = window.worstTickGapNs;

    bool ok = driverOk;
    const long received = controllers.Counts().reads - readsBefore;
    if (!controllers.Counts().controlErrors.empty()) {
        std::fprintf(stderr, "%s\n", controllers.Counts().controlErrors.front().c_str());
        ok = false;
    }
    const long validDuringFlood = validReads - validBefore;
    if (validDuringFlood != 0) {
        std::fprintf(stderr, "%ld reads passed the checksum\n", validDuringFlood);
        ok = false;
    }
    if (received == 0) {
        std::fprintf(stderr, "the reader received none of the flood\n");
        ok = false;
    }
    if (!window.lines.empty() || window.identified != identifiedBefore || window.lost != 0 ||
        window.disconnectedTicks != disconnectedBefore || queueEverNonEmpty ||
        label->text() != kIdentified || edit->text() != idBefore ||
        button5->isEnabled() != button5Before || DeviceHandle.load() == nullptr) {
        std::fprintf(stderr,
                     "the flood changed the window: %zu log lines, %d identified, %d lost, %ld "
                     "disconnected ticks, queue %s\n",
                     window.lines.size(), window.identified - identifiedBefore, window.lost,
                     window.disconnectedTicks - disconnectedBefore,
                     queueEverNonEmpty ? "seen non-empty" : "always empty");
        ok = false;
    }
    {
        std::lock_guard<std::mutex> lock(QueueMutex);
        if (!ReportQueue.empty()) ok = false;
    }

    const std::size_t acceptedLines = window.lines.size();
    // The reader still takes a valid report, and only that one.
    const bool alive = controllers.Command("text after the flood") &&
                       UiWaitFor([&] { return !window.lines.empty(); });
    UiWaitFor([&] {
        controllers.Update();
        return controllers.Counts().lastReadWaits;
    });
    if (!alive || window.lines != std::vector<std::string>{"USB: after the flood"}) {
        std::fprintf(stderr, "the report after the flood was not logged exactly once\n");
        ok = false;
    }

    const double seconds = doneMs / 1000.0;
    std::printf(
        "hidraw flood soak: %ld random reports with wrong checksums, asked %.0f/s, "
        "carried out in %.1f s (%.0f/s; posted in %.1f s, reader done %.1f s)\n",
        total, rate, seconds, seconds > 0 ? total / seconds : 0.0, postedMs / 1000.0,
        drainedMs / 1000.0);
    std::printf(
        "  received by the reader: %ld (%.1f %%; the rest dropped by the controller's "
        "64-report buffer while the reader was behind), short reads %ld, passing the "
        "checksum %ld\n",
        received, 100.0 * received / std::max(total, 1L), shortReads, validDuringFlood);
    std::printf("  accepted: %zu log lines, %d identified states, queue %s\n", acceptedLines,
                window.identified - identifiedBefore,
                queueEverNonEmpty ? "seen non-empty" : "always empty");
    std::printf(
        "  probe timer (10 ms): %ld ticks, worst lateness %.1f ms; goal under 50 ms: %s\n"
        "    (%s)\n",
        probeTicks, worstLatenessNs / 1e6, worstLatenessNs < 50'000'000 ? "met" : "NOT met",
        worstPeriod.Text().c_str());
    std::printf("  worst gap between two 1 ms pump ticks: %.1f ms\n", worstTickGapNs / 1e6);
    std::printf(
        "  before the flood, 2 s idle: probe %ld ticks, worst lateness %.1f ms; worst pump "
        "gap %.1f ms\n    (%s)\n",
        idleProbeTicks, idleLatenessNs / 1e6, idleTickGapNs / 1e6, idlePeriod.Text().c_str());
    // The log of a million commands is large and of no use once counted; kept when it failed.
    if (ok && truncate(controllers.EventsPath().c_str(), 0) != 0) {
        std::fprintf(stderr, "cannot empty the event log\n");
    }
    std::printf("%s\n", ok ? "PASS" : "FAIL");
    return ok ? 0 : 1;
}
