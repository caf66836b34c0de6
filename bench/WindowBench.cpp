// The real window (TForm3, its Timer1 and pump, the reader thread) against an in-process virtual
// controller. One figure per run, printed as "key value" lines for run_bench.py.
//
// Built a second time as bench_window_hid with the real HID library, to run under
// virtual-controller: Connect then finds the OS-level controller, and the latency texts go
// through its control FIFO ($RAVKO_VC_CONTROL); only idle-connected and latency make sense there.
//
//   bench_window idle-connected         connects, then idles until killed
//   bench_window latency SECONDS        controller text -> line in Memo1, per report
//   bench_window drain SECONDS          reports dispatched per second under a backlog vs ticks
//   bench_window log-growth LINES       cost and memory of a long log
#include <unistd.h>

#include <QCoreApplication>
#include <QEventLoop>
#include <QPaintEvent>
#include <QPushButton>
#include <QTimer>
#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "Application.h"
#include "BenchClock.h"
#include "Controller.h"
#include "Link.h"
#include "LogMemo.h"
#include "Read_tr.h"
#include "Unit3.h"
#ifdef BENCH_REAL_HID
#include <fcntl.h>
#else
#include "InProcessBus.h"
#endif

using namespace ravavu;
using bench::MonotonicNs;

namespace {

// Runs the event loop for `ms` milliseconds.
void RunFor(int ms) {
    QEventLoop loop;
    QTimer::singleShot(ms, Qt::PreciseTimer, &loop, &QEventLoop::quit);
    loop.exec();
}

std::size_t QueueSize() {
    std::lock_guard<std::mutex> lock(QueueMutex);
    return ReportQueue.size();
}

template <typename T>
T* Find(TForm3& window, const char* name) {
    T* child = window.findChild<T*>(QString::fromLatin1(name));
    if (!child) {
        std::fprintf(stderr, "no %s in the window\n", name);
        std::exit(2);
    }
    return child;
}

// Sends one text report from the controller's side.
using TextSender = std::function<void(const std::string&)>;

// Attaches an idle controller (in-process build) and presses Connect; returns once the window
// has applied the controller's answer to the identify command.
TextSender Connect(TForm3& window) {
    TextSender send;
#ifdef BENCH_REAL_HID
    const char* control = std::getenv("RAVKO_VC_CONTROL");
    const int fifo = control ? ::open(control, O_WRONLY) : -1;
    send = [fifo](const std::string& text) {
        const std::string line = "text " + text + "\n";
        if (fifo < 0 || ::write(fifo, line.data(), line.size()) != ssize_t(line.size())) {
            std::fprintf(stderr, "cannot write to $RAVKO_VC_CONTROL\n");
            std::exit(2);
        }
    };
#else
    auto controller = vc::Controller::Create();
    vc::InProcessBus::Attach(controller);
    send = [controller](const std::string& text) { controller->SendText(text); };
#endif
    Find<QPushButton>(window, "Button1")->click();
    for (int i = 0; i < 2000 && (DeviceHandle.load() == nullptr || QueueSize() > 0 ||
                                 !Find<QPushButton>(window, "Button5")->isEnabled());
         ++i) {
        RunFor(5);
    }
    if (DeviceHandle.load() == nullptr) {
        std::fprintf(stderr, "Connect did not open the virtual controller\n");
        std::exit(2);
    }
    RunFor(200);
    return send;
}

double Percentile(std::vector<double> v, double p) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    const std::size_t i =
        std::min(v.size() - 1, static_cast<std::size_t>(p * (v.size() - 1) + 0.5));
    return v[i];
}

// Counts Timer1's ticks and their spacing; disconnects when it goes.
struct TickCounter {
    QObject context;
    std::int64_t ticks = 0;
    std::int64_t last = 0;
    std::vector<double> gapsMs;
    bool keepGaps = false;
    void Attach(QTimer* timer) {
        QObject::connect(timer, &QTimer::timeout, &context, [this] {
            ++ticks;
            const std::int64_t now = MonotonicNs();
            if (keepGaps && last != 0) gapsMs.push_back((now - last) / 1e6);
            last = now;
        });
    }
};

// ---- latency ----------------------------------------------------------------------------------

void Latency(TForm3& window, int seconds) {
    const TextSender send = Connect(window);
    auto* memo = Find<LogMemo>(window, "Memo1");
    TickCounter ticks;
    ticks.keepGaps = true;
    ticks.Attach(Find<QTimer>(window, "Timer1"));

    // Each text carries its sequence number and the time it was sent; the line is timestamped
    // when it lands in the document, inside the tick that appends it.
    std::vector<double> latenciesMs;
    long long lastSeq = -1;
    QObject context;  // ends the connection with this function
    QObject::connect(memo, &LogMemo::contentsChanged, &context, [&] {
        const std::int64_t now = MonotonicNs();
        const QString text = memo->line(memo->lineCount() - 1);
        long long seq = 0, sent = 0;
        if (std::sscanf(text.toLatin1().constData(), "USB: s%lld t%lld", &seq, &sent) == 2 &&
            seq != lastSeq) {
            lastSeq = seq;
            latenciesMs.push_back((now - sent) / 1e6);
        }
    });

    std::atomic<bool> stop{false};
    long long sentCount = 0;
    std::thread sender([&] {
        // Irregular spacing, so that arrivals do not lock onto the timer's phase.
        std::mt19937 random(7);
        std::uniform_int_distribution<int> gapUs(2000, 8000);
        while (!stop.load()) {
            std::this_thread::sleep_for(std::chrono::microseconds(gapUs(random)));
            char text[64];
            std::snprintf(text, sizeof text, "s%lld t%lld", sentCount,
                          static_cast<long long>(MonotonicNs()));
            send(text);
            ++sentCount;
        }
    });
    RunFor(seconds * 1000);
    stop = true;
    sender.join();
    RunFor(50);

    std::printf("samples %zu\nsent %lld\n", latenciesMs.size(), sentCount);
    std::printf("p50_ms %.4f\np90_ms %.4f\np99_ms %.4f\nmax_ms %.4f\n",
                Percentile(latenciesMs, 0.50), Percentile(latenciesMs, 0.90),
                Percentile(latenciesMs, 0.99), Percentile(latenciesMs, 1.0));
    std::printf("tick_p50_ms %.4f\ntick_p99_ms %.4f\n", Percentile(ticks.gapsMs, 0.50),
                Percentile(ticks.gapsMs, 0.99));
}

// ---- drain ------------------------------------------------------------------------------------

// Per tick period: the wall time from one tick to the next and the user-interface thread's CPU
// time in it (the pump and whatever it caused: layout, painting).
struct TickSplit {
    QObject context;
    std::int64_t lastWall = 0;
    std::int64_t lastCpu = 0;
    std::vector<double> periodMs, cpuMs;
    void Attach(QTimer* timer) {
        QObject::connect(timer, &QTimer::timeout, &context, [this] {
            const std::int64_t wall = MonotonicNs();
            const std::int64_t cpu = bench::ThreadCpuNs();
            if (lastWall != 0) {
                periodMs.push_back((wall - lastWall) / 1e6);
                cpuMs.push_back((cpu - lastCpu) / 1e6);
            }
            lastWall = wall;
            lastCpu = cpu;
        });
    }
    void Restart() {
        periodMs.clear();
        cpuMs.clear();
        lastWall = 0;
    }
    void Print(const char* phase) const {
        std::printf("%s_period_p50_ms %.4f\n%s_cpu_per_tick_p50_ms %.4f\n", phase,
                    Percentile(periodMs, 0.5), phase, Percentile(cpuMs, 0.5));
    }
};

void Drain(TForm3& window, int seconds) {
    Connect(window);
    TickCounter ticks;
    ticks.Attach(Find<QTimer>(window, "Timer1"));
    TickSplit split;
    split.Attach(Find<QTimer>(window, "Timer1"));

    // The tick rate with nothing to do.
    split.Restart();
    std::int64_t t0 = MonotonicNs();
    std::int64_t n0 = ticks.ticks;
    RunFor(seconds * 1000);
    const double idleTickRate = (ticks.ticks - n0) / ((MonotonicNs() - t0) / 1e9);
    split.Print("idle");

    // A backlog larger than the run can drain, so that it never runs dry.
    const std::size_t backlog = static_cast<std::size_t>(idleTickRate * seconds * 2) + 2000;
    {
        std::lock_guard<std::mutex> lock(QueueMutex);
        for (std::size_t i = 0; i < backlog; ++i) {
            char text[64];
            std::snprintf(text, sizeof text, "backlog report %zu", i);
            ReportQueue.push_back(vc::Controller::TextReport(text));
        }
    }
    split.Restart();
    t0 = MonotonicNs();
    n0 = ticks.ticks;
    const std::size_t q0 = QueueSize();
    RunFor(seconds * 1000);
    const double elapsed = (MonotonicNs() - t0) / 1e9;
    const std::size_t q1 = QueueSize();
    const double drainRate = (q0 - q1) / elapsed;
    const double backlogTickRate = (ticks.ticks - n0) / elapsed;
    split.Print("backlog");
    std::printf("idle_tick_rate %.1f\nbacklog_tick_rate %.1f\ndrain_rate %.1f\nleft %zu\n",
                idleTickRate, backlogTickRate, drainRate, q1);
    std::lock_guard<std::mutex> lock(QueueMutex);
    ReportQueue.clear();
}

// ---- log growth -------------------------------------------------------------------------------

// Counts paint events by widget, to tell what each appended line repaints.
class PaintCounter : public QObject {
public:
    std::map<QString, long> paints;
    std::map<QString, long> pixels;
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Paint && watched->isWidgetType()) {
            const QString name = watched->objectName().isEmpty()
                                     ? QString::fromLatin1(watched->metaObject()->className())
                                     : watched->objectName();
            ++paints[name];
            const QRect r = static_cast<QPaintEvent*>(event)->rect();
            pixels[name] += static_cast<long>(r.width()) * r.height();
        }
        return false;
    }
};

void LogGrowth(TForm3& window, long lines) {
    Connect(window);  // connected, so that the pump keeps the log
    auto* memo = Find<LogMemo>(window, "Memo1");
    // The window's own tick, called once per event-loop pass: the work of Timer1 at full speed
    // without waiting a millisecond between ticks.
    Find<QTimer>(window, "Timer1")->stop();
    QCoreApplication::processEvents();

    const long batch = 10000;
    const long rssBefore = bench::StatusKb("VmRSS");
    std::vector<double> cpuMs, wallMs;
    std::int64_t tickCpu = 0, loopCpu = 0;
    PaintCounter paintCounter;
    qApp->installEventFilter(&paintCounter);
    long sent = 0;
    for (long done = 0; done < lines; done += batch) {
        const std::int64_t c0 = bench::ThreadCpuNs();
        const std::int64_t w0 = MonotonicNs();
        for (long i = 0; i < batch; ++i) {
            if (QueueSize() == 0) {
                // Refilled in small steps, so that the queue's own memory stays out of the figure.
                std::lock_guard<std::mutex> lock(QueueMutex);
                for (int k = 0; k < 100; ++k, ++sent) {
                    char text[64];
                    std::snprintf(text, sizeof text, "line %06ld temperature 41.5 C fan 1200 rpm",
                                  sent);
                    ReportQueue.push_back(vc::Controller::TextReport(text));
                }
            }
            const std::int64_t a = bench::ThreadCpuNs();
            window.Timer1Timer();
            const std::int64_t b = bench::ThreadCpuNs();
            QCoreApplication::processEvents();
            tickCpu += b - a;
            loopCpu += bench::ThreadCpuNs() - b;
        }
        cpuMs.push_back((bench::ThreadCpuNs() - c0) / 1e6);
        wallMs.push_back((MonotonicNs() - w0) / 1e6);
    }
    qApp->removeEventFilter(&paintCounter);
    const long rssAfter = bench::StatusKb("VmRSS");
    std::printf("lines %d\n", memo->lineCount());
    for (std::size_t i = 0; i < cpuMs.size(); ++i) {
        std::printf("batch%zu_cpu_ms %.1f\nbatch%zu_wall_ms %.1f\n", i, cpuMs[i], i, wallMs[i]);
    }
    std::printf("first_cpu_ms %.1f\nlast_cpu_ms %.1f\n", cpuMs.front(), cpuMs.back());
    std::printf("first_wall_ms %.1f\nlast_wall_ms %.1f\n", wallMs.front(), wallMs.back());
    std::printf("rss_before_kb %ld\nrss_after_kb %ld\n", rssBefore, rssAfter);
    std::printf("tick_cpu_us_per_line %.1f\nloop_cpu_us_per_line %.1f\n", tickCpu / 1e3 / lines,
                loopCpu / 1e3 / lines);
    for (const auto& [name, count] : paintCounter.paints) {
        std::printf("paints_per_line.%s %.3f\npaint_pixels_per_line.%s %.0f\n",
                    name.toLatin1().constData(), double(count) / lines, name.toLatin1().constData(),
                    double(paintCounter.pixels[name]) / lines);
    }
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s idle-connected | latency S | drain S | log-growth N\n",
                     argv[0]);
        return 2;
    }
    const std::string mode = argv[1];
    const long arg = argc > 2 ? std::atol(argv[2]) : 0;
    return RunApplication(argc, argv, [&](TForm3& window) {
        if (mode == "idle-connected") {
            Connect(window);
            std::printf("connected %d\n", static_cast<int>(getpid()));
            std::fflush(stdout);
            return;  // the event loop runs until the process is killed
        }
        if (mode == "latency") {
            Latency(window, arg > 0 ? static_cast<int>(arg) : 10);
        } else if (mode == "drain") {
            Drain(window, arg > 0 ? static_cast<int>(arg) : 5);
        } else if (mode == "log-growth") {
            LogGrowth(window, arg > 0 ? arg : 100000);
        } else {
            std::fprintf(stderr, "unknown mode %s\n", mode.c_str());
        }
        std::fflush(stdout);
        QTimer::singleShot(0, &window, &QWidget::close);
    });
}
