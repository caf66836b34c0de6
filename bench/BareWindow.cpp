// The floor the real window is measured against: a window of the same size with an empty timer,
// and nothing else. The timer ticks every millisecond (precise), as Timer1 does while a controller
// is open, or every 16 ms (coarse), as it does otherwise.
//   bench_bare_window [--interval MS]   runs until killed (idle CPU)
//   bench_bare_window --startup         prints "first-paint <monotonic ns>" at the first paint
//                                       and quits
#include <QApplication>
#include <QEvent>
#include <QTimer>
#include <QWidget>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "BenchClock.h"
#include "FirstPaint.h"

using ravavu::bench::FirstPaint;

int main(int argc, char** argv) {
    const bool startup = argc > 1 && std::strcmp(argv[1], "--startup") == 0;
    const int interval =
        argc > 2 && std::strcmp(argv[1], "--interval") == 0 ? std::atoi(argv[2]) : 1;
    QApplication app(argc, argv);
    QWidget window;
    window.setFixedSize(319, 632);
    QTimer timer;
    timer.setTimerType(interval > 1 ? Qt::CoarseTimer : Qt::PreciseTimer);
    timer.setInterval(interval);
    QObject::connect(&timer, &QTimer::timeout, [] {});
    timer.start();
    FirstPaint hook(&window);
    if (startup) window.installEventFilter(&hook);
    window.show();
    return app.exec();
}
