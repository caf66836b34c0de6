// Start-up and shutdown of the program. User-interface thread only.
#pragma once

#include <QApplication>
#include <QIcon>
#include <functional>

#include "ErrorBox.h"

namespace ravavu {

class TForm3;

// Shows exceptions that escape an event handler, the way the desktop shows an error, and lets the
// event loop go on.
class Application : public QApplication {
public:
    Application(int& argc, char** argv);
    bool notify(QObject* receiver, QEvent* event) override;
};

// The application icon as built into the program: the packaged PNGs of 16 to 256 pixels. The
// window uses it where the icon theme has none.
QIcon BuiltInIcon();

// Creates the main window, runs the event loop until the window is closed and returns 0, also
// when an exception escapes (it is shown first). `started`, if given, runs once the window is
// shown (tests drive the window with it).
int RunApplication(int& argc, char** argv, const std::function<void(TForm3&)>& started = {});

}  // namespace ravavu
