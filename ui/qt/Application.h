// Start-up and shutdown of the program. User-interface thread only.
#pragma once

#include <QApplication>
#include <QIcon>
#include <functional>

namespace ravavu {

class TForm3;

// Shows exceptions that escape an event handler, the way the desktop shows an error, and lets the
// event loop go on.
class Application : public QApplication {
public:
    Application(int& argc, char** argv);
    bool notify(QObject* receiver, QEvent* event) override;
};

// The message of the exception being handled: a std::exception's own, an empty one for anything
// else. Only inside a catch block.
QString CurrentExceptionMessage();

// A message box with the exception's message, shown at once. Without an application object the
// message goes to the standard error stream instead.
void ShowException(const QString& message);

// The same box, shown once control is back in the event loop (one box at a time, in order), so
// that the loop and its timers go on while it is open.
void PostException(const QString& message);

// The application icon as built into the program: the packaged PNGs of 16 to 256 pixels. The
// window uses it where the icon theme has none.
QIcon BuiltInIcon();

// Creates the main window, runs the event loop until the window is closed and returns 0, also
// when an exception escapes (it is shown first). `started`, if given, runs once the window is
// shown (tests drive the window with it).
int RunApplication(int& argc, char** argv, const std::function<void(TForm3&)>& started = {});

}  // namespace ravavu
