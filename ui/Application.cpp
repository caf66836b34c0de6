#include "Application.h"

#include <QMessageBox>
#include <QScreen>
#include <exception>

#include "Unit3.h"

namespace ravavu {

Application::Application(int& argc, char** argv) : QApplication(argc, argv) {}

bool Application::notify(QObject* receiver, QEvent* event) {
    try {
        return QApplication::notify(receiver, event);
    } catch (const std::exception& e) {
        ShowException(QString::fromLocal8Bit(e.what()));
    } catch (...) {
        ShowException(QString());
    }
    return false;
}

void ShowException(const QString& message) {
    QMessageBox::critical(nullptr, QApplication::applicationName(), message);
}

namespace {
void CentreOnDesktop(QWidget& window) {
    if (const QScreen* screen = window.screen()) {
        QRect frame = window.frameGeometry();
        frame.moveCenter(screen->availableGeometry().center());
        window.move(frame.topLeft());
    }
}
}  // namespace

int RunApplication(int& argc, char** argv, const std::function<void(TForm3&)>& started) {
    Application app(argc, argv);
    try {
        // Closing it ends the loop; its destructor cuts the reader thread off before the
        // controls and the program's globals go.
        TForm3 window(CreatePlatformCuePlayer());
        CentreOnDesktop(window);
        window.show();
        if (started) started(window);
        app.exec();
    } catch (const std::exception& e) {
        ShowException(QString::fromLocal8Bit(e.what()));
    } catch (...) {
        ShowException(QString());
    }
    return 0;
}

}  // namespace ravavu
