// What Connect does, the same for every front end: open a controller, give the window its rest
// colour, ask the controller to identify itself. The announcement that answers arrives later
// through the report path. User-interface thread only.
#pragma once

#include <string>

#include "Link.h"
#include "WindowStates.h"

namespace ravavu {

// Opens the first controller (ConnectFirstDevice); once open, applies the rest colour and sends
// cmdIdentify. Failures change nothing else and are only returned.
ConnectResult Connect(WindowStates& window);

// The same for the controller at `path`.
ConnectResult Connect(WindowStates& window, const std::string& path);

}  // namespace ravavu
