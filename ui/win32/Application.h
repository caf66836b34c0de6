// Start-up and shutdown of the program, and how an exception from a handler is shown.
// User-interface thread only.
#pragma once

#include <windows.h>

#include <functional>
#include <string>

namespace ravavu {

class TForm3;

// The caption of the program's message boxes.
extern const wchar_t* const kApplicationTitle;

// A message box with the exception's message (8-bit, the system's code page), owned by the main
// window while there is one. A box shown while another is open waits until that one is closed
// (one at a time; the same message waiting twice is shown once), so a handler that fails at
// every tick cannot stack up boxes.
void ShowException(const std::string& message);

// Shows the exception being handled: its message for a std::exception, an empty one otherwise.
// Call only inside a catch block.
void ShowCurrentException() noexcept;

// Runs one event handler. An exception that leaves it is shown and goes no further: it must
// never unwind through a window procedure, and the message loop goes on.
template <typename Handler>
void RunHandler(Handler&& handler) noexcept {
    try {
        handler();
    } catch (...) {
        ShowCurrentException();
    }
}

// Creates the main window, runs the message loop until the window is closed and returns 0,
// whatever happened. `started`, if given, runs once the window is shown (tests drive it).
int RunApplication(const std::function<void(TForm3&)>& started = {});

// One pass of the message loop's dispatch for a message the loop took off the queue: the
// window's own keys, the dialog manager (Tab, arrows, Space), then the window procedure.
void DispatchForWindow(TForm3& window, MSG& message);

}  // namespace ravavu
