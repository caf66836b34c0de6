// How an exception that leaves an event handler is shown: a message box, one at a time, owned by
// the main window while there is one. User-interface thread only.
#pragma once

#include <windows.h>

#include <string>

namespace ravavu {

// The caption of the program's message boxes.
extern const wchar_t* const kApplicationTitle;

// The window that owns the boxes (the main window), or null for none. The window sets it when it
// has been made and forgets it as it goes (which leaves another owner set since alone).
void SetErrorBoxOwner(HWND owner);
void ForgetErrorBoxOwner(HWND owner);

// A message box with the exception's message (8-bit, the system's code page). A box shown while
// another is open waits until that one is closed (one at a time; the same message waiting twice
// is shown once), so a handler that fails at every tick cannot stack up boxes.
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

}  // namespace ravavu
