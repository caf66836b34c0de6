// Start-up and shutdown of the program. User-interface thread only.
#pragma once

#include <windows.h>

#include <functional>

#include "ErrorBox.h"

namespace ravavu {

class TForm3;

// Creates the main window, runs the message loop until the window is closed and returns 0,
// whatever happened. `started`, if given, runs once the window is shown (tests drive it).
int RunApplication(const std::function<void(TForm3&)>& started = {});

// One pass of the message loop's dispatch for a message the loop took off the queue: the
// window's own keys, the dialog manager (Tab, arrows, Space), then the window procedure.
void DispatchForWindow(TForm3& window, MSG& message);

}  // namespace ravavu
