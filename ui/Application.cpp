#include "Application.h"

#include <QIcon>
#include <QMessageBox>
#include <QScreen>
#include <exception>

#include "Unit3.h"

// The icons live in a static library, whose resource initialiser would otherwise not be linked.
static void InitResources() { Q_INIT_RESOURCE(ravavu); }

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
// The installed theme icon where there is one, else the copies built into the program.
QIcon ApplicationIcon() {
    InitResources();
    QIcon builtIn;
    for (int size : {16, 24, 32, 48, 64, 256}) {
        builtIn.addFile(QStringLiteral(":/icons/%1.png").arg(size), QSize(size, size));
    }
    return QIcon::fromTheme(QStringLiteral("ravavu"), builtIn);
}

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
    app.setWindowIcon(ApplicationIcon());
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
