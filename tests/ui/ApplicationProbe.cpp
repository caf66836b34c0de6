// A test run as a program of its own, since it needs the whole application as main starts it:
// once the window is shown, the window and the application (which its dialogs take their icon
// from) carry the same application icon. Exits with 0 when they do.
#include <QTimer>
#include <cstdio>

#include "Application.h"
#include "Unit3.h"

using namespace ravavu;

int main(int argc, char** argv) {
    bool same = false;
    const int result = RunApplication(argc, argv, [&](TForm3& window) {
        const QIcon application = QApplication::windowIcon();
        const QIcon own = window.windowIcon();
        same = !application.isNull() && application.cacheKey() == own.cacheKey() &&
               application.availableSizes() == BuiltInIcon().availableSizes();
        std::printf("application icon sizes %lld, window icon %s\n",
                    static_cast<long long>(application.availableSizes().size()),
                    same ? "the same" : "different or missing");
        QTimer::singleShot(0, &window, &QWidget::close);
    });
    return same ? result : 1;
}
