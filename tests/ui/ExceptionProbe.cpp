// A test run as a program of its own, since it needs the whole application as main starts it: an
// exception thrown by a handler of Timer1's tick while the event loop runs is shown in a message
// box; the pump goes on ticking while the box is open; once it is closed the window still works;
// the program exits with 0. Exits with 0 when all of that held, with 1 otherwise (and a program
// whose throw never reached the application's handler ends in std::terminate instead).
#include <QAbstractButton>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QMessageBox>
#include <QTimer>
#include <cstdio>
#include <stdexcept>

#include "Application.h"
#include "Unit3.h"

using namespace ravavu;

namespace {

const QString kMessage = QStringLiteral("thrown by a tick handler");
constexpr int kTicksUnderTheBox = 50;
constexpr qint64 kPatienceMs = 20000;

QMessageBox* OpenMessageBox() {
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        auto* box = qobject_cast<QMessageBox*>(widget);
        if (box != nullptr && box->isVisible()) return box;
    }
    return nullptr;
}

}  // namespace

int main(int argc, char** argv) {
    enum class Stage { WaitingForTheBox, BoxOpen, BoxClosed, Passed, Failed };
    Stage stage = Stage::WaitingForTheBox;
    long ticks = 0;
    long ticksThen = 0;
    bool thrown = false;
    QElapsedTimer clock;

    const int result = RunApplication(argc, argv, [&](TForm3& window) {
        auto* timer1 = window.findChild<QTimer*>(QStringLiteral("Timer1"));
        auto* edit1 = window.findChild<QLineEdit*>(QStringLiteral("Edit1"));
        // A second handler of Timer1's tick, after the pump's own; it throws once.
        QObject::connect(timer1, &QTimer::timeout, &window, [&] {
            ++ticks;
            if (!thrown) {
                thrown = true;
                throw std::runtime_error(kMessage.toStdString());
            }
        });

        // Watches from the event loop, which the box's own loop runs while it is open.
        auto* watch = new QTimer(&window);
        clock.start();
        QObject::connect(watch, &QTimer::timeout, &window, [&, edit1, watch] {
            QMessageBox* box = OpenMessageBox();
            switch (stage) {
                case Stage::WaitingForTheBox:
                    if (box == nullptr) break;
                    std::printf("the box says \"%s\"\n", qPrintable(box->text()));
                    if (box->text() != kMessage) {
                        stage = Stage::Failed;
                        break;
                    }
                    stage = Stage::BoxOpen;
                    ticksThen = ticks;
                    break;
                case Stage::BoxOpen:
                    if (ticks < ticksThen + kTicksUnderTheBox) break;
                    std::printf("%d ticks while the box was open\n", kTicksUnderTheBox);
                    box->button(QMessageBox::Ok)->click();
                    // The next disconnected tick empties it again.
                    edit1->setText(QStringLiteral("typed"));
                    stage = Stage::BoxClosed;
                    break;
                case Stage::BoxClosed:
                    if (box != nullptr || !edit1->text().isEmpty()) break;
                    std::puts("box closed; the pump still applies the disconnected state");
                    stage = Stage::Passed;
                    break;
                case Stage::Passed:
                case Stage::Failed:
                    break;
            }
            if (stage != Stage::Passed && stage != Stage::Failed && clock.elapsed() > kPatienceMs) {
                std::printf("gave up waiting (stage %d, %ld ticks)\n", static_cast<int>(stage),
                            ticks);
                stage = Stage::Failed;
            }
            if (stage == Stage::Passed || stage == Stage::Failed) {
                watch->stop();
                if (box != nullptr) box->button(QMessageBox::Ok)->click();
                QTimer::singleShot(0, edit1->window(), &QWidget::close);
            }
        });
        watch->start(5);
    });

    std::printf("exit code %d\n", result);
    return result == 0 && stage == Stage::Passed ? 0 : 1;
}
