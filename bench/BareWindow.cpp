// The floor the real window is measured against: a window of the same size with an empty 1 ms
// precise timer, and nothing else.
//   bench_bare_window            runs until killed (idle CPU)
//   bench_bare_window --startup  prints "first-paint <monotonic ns>" at the first paint and quits
#include <QApplication>
#include <QEvent>
#include <QTimer>
#include <QWidget>
#include <cstdio>
#include <cstring>

#include "BenchClock.h"
#include "FirstPaint.h"

using ravavu::bench::FirstPaint;

int main(int argc, char** argv) {
    const bool startup = argc > 1 && std::strcmp(argv[1], "--startup") == 0;
    QApplication app(argc, argv);
    QWidget window;
    window.setFixedSize(319, 632);
    QTimer timer;
    timer.setTimerType(Qt::PreciseTimer);
    timer.setInterval(1);
    QObject::connect(&timer, &QTimer::timeout, [] {});
    timer.start();
    FirstPaint hook(&window);
    if (startup) window.installEventFilter(&hook);
    window.show();
    return app.exec();
}
