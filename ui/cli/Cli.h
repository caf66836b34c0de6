// ravavu-cli: the controller from a terminal or a script, over the same link and report handling
// as the windows. One thread does everything: it connects, writes and reads the controller
// itself (no reader thread), in reads of at most kReadSliceMs, and looks for a stop request
// between two reads, so a stop is honoured within that time and the controller is then closed.
#pragma once

#include <functional>
#include <ostream>
#include <string>
#include <vector>

namespace ravavu::cli {

// The exit status, the same on every platform.
enum ExitStatus : int {
    kExitOk = 0,
    kExitFailure = 1,        // the output could not be written
    kExitUsage = 2,          // usage error, or --device matched more than one controller
    kExitNoController = 3,   // no controller, or none matching --device
    kExitNotOpened = 4,      // a controller was found but could not be opened
    kExitNoAnswer = 5,       // no announcement within the time-out
    kExitRefused = 6,        // the controller refuses the mass-storage switch; nothing was sent
    kExitLost = 7,           // the controller was lost during `log`
    kExitNotSent = 8,        // the mass-storage command could not be written to the controller
    kExitInterrupted = 130,  // stopped before it was done (any command but `log`)
};
// After a stop request the program itself does not exit with these: it ends by the stop signal
// (StopHandled in Platform.h), which a shell reports as 128 plus the signal's number.

constexpr int kReadSliceMs = 100;
constexpr int kDefaultTimeoutMs = 2000;

struct Environment {
    std::ostream& out;                    // data, and nothing else
    std::ostream& err;                    // messages
    std::function<bool()> stopRequested;  // asked between reads; may be empty
};

// Runs one command line (without the program's name). Closes whatever it opened before it
// returns. Not reentrant: it uses the link's one DeviceHandle.
int Run(const std::vector<std::string>& args, const Environment& env);

}  // namespace ravavu::cli
