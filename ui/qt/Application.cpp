#include "Application.h"

#include <fontconfig/fontconfig.h>

#include <QIcon>
#include <QImage>
#include <QMessageBox>
#include <QPixmap>
#include <QResource>
#include <QScreen>
#include <exception>
#include <system_error>
#include <thread>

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
    // The pixels are stored premultiplied in little-endian order, as Format_ARGB32_Premultiplied
    // holds them here: the image uses the program's read-only copy as it is, with no PNG decoder
    // (and no image format plugins) loaded at start-up.
    static_assert(Q_BYTE_ORDER == Q_LITTLE_ENDIAN, "icon pixels are stored little-endian");
    InitResources();
    QIcon icon;
    for (int size : {16, 24, 32, 48, 64, 256}) {
        const QResource pixels(QStringLiteral(":/icons/%1.bgra").arg(size));
        if (pixels.data() == nullptr || pixels.size() != qint64{size} * size * 4) continue;
        const QImage image(pixels.data(), size, size, size * 4,
                           QImage::Format_ARGB32_Premultiplied);
        icon.addPixmap(QPixmap::fromImage(image));
    }
    return icon;
}

namespace {
// The installed theme icon where there is one, else the copies built into the program.
QIcon ApplicationIcon() { return QIcon::fromTheme(QStringLiteral("ravavu"), BuiltInIcon()); }

// Qt finds fonts through fontconfig here, and loading its configuration (several dozen XML files
// and the font caches) is most of what the window's first text costs. QApplication spends much
// of its construction waiting for the X server, so the configuration is loaded meanwhile, on a
// thread of its own; Qt then finds it loaded. Without a thread Qt simply loads it itself.
class FontConfigurationLoader {
public:
    FontConfigurationLoader() {
        try {
            thread_ = std::thread([] { FcInit(); });
        } catch (const std::system_error&) {
        }
    }
    ~FontConfigurationLoader() { Wait(); }
    FontConfigurationLoader(const FontConfigurationLoader&) = delete;
    FontConfigurationLoader& operator=(const FontConfigurationLoader&) = delete;

    void Wait() {
        if (thread_.joinable()) thread_.join();
    }

private:
    std::thread thread_;
};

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
    FontConfigurationLoader fonts;
    Application app(argc, argv);
    fonts.Wait();  // done by now: the window's first text needs it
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
