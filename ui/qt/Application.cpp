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

QIcon BuiltInIcon() {
    InitResources();
    QIcon icon;
    for (int size : {16, 24, 32, 48, 64, 256}) {
        icon.addFile(QStringLiteral(":/icons/%1x%1/ravavu.png").arg(size), QSize(size, size));
    }
    return icon;
}

namespace {
// The installed theme icon where there is one, else the copies built into the program.
QIcon ApplicationIcon() { return QIcon::fromTheme(QStringLiteral("ravavu"), BuiltInIcon()); }

void CentreOnDesktop(QWidget& window) {
    if (const QScreen* screen = window.screen()) {
        QRect frame = window.frameGeometry();
        frame.moveCenter(screen->availableGeometry().center());
        window.move(frame.topLeft());
    }
}
}  // namespace

void ShowException(const QString& message) {
    // Until the main window is shown the application has no icon of its own yet.
    if (QApplication::windowIcon().isNull()) QApplication::setWindowIcon(ApplicationIcon());
    QMessageBox::critical(nullptr, QApplication::applicationName(), message);
}

int RunApplication(int& argc, char** argv, const std::function<void(TForm3&)>& started) {
    Application app(argc, argv);
    const QIcon icon = ApplicationIcon();
    try {
        // Closing it ends the loop; its destructor cuts the reader thread off before the
        // controls and the program's globals go.
        TForm3 window(CreatePlatformCuePlayer());
        // The window has the icon before it is created and the application (for its dialogs)
        // only once it is shown: creating a window while the application has an icon converts
        // every size and sends it to the window system twice, the second time for the window's
        // own copy.
        window.setWindowIcon(icon);
        CentreOnDesktop(window);
        window.show();
        app.setWindowIcon(icon);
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
