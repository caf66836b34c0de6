#include "Application.h"

#include <QIcon>
#include <QScreen>
#include <optional>

#include "Unit3.h"

// The icons live in a static library, whose resource initialiser would otherwise not be linked.
static void InitResources() { Q_INIT_RESOURCE(ravavu); }

namespace ravavu {

Application::Application(int& argc, char** argv) : QApplication(argc, argv) {}

bool Application::notify(QObject* receiver, QEvent* event) {
    try {
        return QApplication::notify(receiver, event);
    } catch (...) {
        // Not shown here, inside the dispatch that threw: Qt does not deliver a timer's event
        // again while it is being handled, so a box opened within Timer1's tick would stop the
        // pump for as long as it stays open. Once this dispatch has returned, the loop goes on
        // under the box.
        PostException(CurrentExceptionMessage());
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

int RunApplication(int& argc, char** argv, const std::function<void(TForm3&)>& started) {
    // Outlives the handler below, which needs it to show what went wrong.
    std::optional<Application> app;
    try {
        app.emplace(argc, argv);
        const QIcon icon = ApplicationIcon();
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
        app->setWindowIcon(icon);
        if (started) started(window);
        app->exec();
        // Whatever was thrown as the loop ended is still shown.
        ShowPendingExceptions();
    } catch (...) {
        const QString message = CurrentExceptionMessage();
        // Until the main window is shown the application has no icon of its own yet.
        if (qobject_cast<QApplication*>(QCoreApplication::instance()) != nullptr &&
            QApplication::windowIcon().isNull()) {
            QApplication::setWindowIcon(ApplicationIcon());
        }
        ShowException(message);
    }
    return 0;
}

}  // namespace ravavu
