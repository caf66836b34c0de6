// What Active Accessibility reads from the log control: the system's own object for the window
// (its place, parent, focus and so on), told that the control is an editable text whose value is
// the whole text. Without it a screen reader would take the text for the control's name.
#pragma once

#include <windows.h>

namespace ravavu {

// The answer to WM_GETOBJECT(OBJID_CLIENT) for a log control's window: 0 when no object could be
// made (the caller then leaves it to DefWindowProc). User-interface thread only.
LRESULT LogMemoAccessibleObject(HWND window, WPARAM flags);

}  // namespace ravavu
