// The product's start-up exactly as main.cpp does it, plus a hook that prints the time of the
// window's first paint and closes it.
#include <QEvent>
#include <QTimer>
#include <cstdio>

#include "Application.h"
#include "BenchClock.h"
#include "Unit3.h"

namespace {

class FirstPaint : public QObject {
public:
    explicit FirstPaint(QWidget* window) : window_(window) {}
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (!seen_ && watched == window_ && event->type() == QEvent::Paint) {
            seen_ = true;
            std::printf("first-paint %lld\n", static_cast<long long>(ravavu::bench::MonotonicNs()));
            std::fflush(stdout);
            QTimer::singleShot(0, window_, &QWidget::close);
        }
        return false;
    }

private:
    QWidget* window_;
    bool seen_ = false;
};

}  // namespace

int main(int argc, char** argv) {
    FirstPaint* hook = nullptr;
    const int rc = ravavu::RunApplication(argc, argv, [&hook](ravavu::TForm3& window) {
        hook = new FirstPaint(&window);
        window.installEventFilter(hook);
    });
    delete hook;
    return rc;
}
