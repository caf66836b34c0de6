// Prints "first-paint <monotonic ns>" when the watched window is first painted, then closes it:
// the end point of the start-up measurements.
#pragma once

#include <QEvent>
#include <QTimer>
#include <QWidget>
#include <cstdio>

#include "BenchClock.h"

namespace ravavu::bench {

class FirstPaint : public QObject {
public:
    explicit FirstPaint(QWidget* window) : window_(window) {}
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (!seen_ && watched == window_ && event->type() == QEvent::Paint) {
            seen_ = true;
            std::printf("first-paint %lld\n", static_cast<long long>(MonotonicNs()));
            std::fflush(stdout);
            QTimer::singleShot(0, window_, &QWidget::close);
        }
        return false;
    }

private:
    QWidget* window_;
    bool seen_ = false;
};

}  // namespace ravavu::bench
