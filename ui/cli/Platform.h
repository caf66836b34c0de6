// What the command line does differently per platform; one implementation file each.
//
// Thread-safety: CatchStopRequests, StopRequested, StopHandled, PrepareOutput and RestoreOutput
// belong to the main thread (the one that reads the controller); the rest may run anywhere.
#pragma once

#include <ctime>
#include <string>

#include "Link.h"

namespace ravavu::cli {

// Turns Ctrl+C, a termination request and the closing of the terminal or console into requests
// that StopRequested reports, instead of ending the process at once: the program then closes
// the controller and ends by itself. Call first thing in main, before any thread starts.
void CatchStopRequests();
// True once such a request came.
bool StopRequested();
// The program has closed everything: where the system waits on a console-close handler before
// ending the process, it may now end it.
void StopHandled();

// Standard output made ready for UTF-8 text, and put back as it was.
void PrepareOutput();
void RestoreOutput();

// A device text (8-bit, the system's default code page) decoded as the window decodes it.
std::u32string DecodeDeviceText(const std::string& text);

// Calendar time of `when`, local or UTC. False when the system cannot tell.
bool LocalCalendarTime(std::time_t when, std::tm& out);
bool UtcCalendarTime(std::time_t when, std::tm& out);

// What the user can do when the system denies access to a controller, in full sentences.
std::string AccessDeniedAdvice();

}  // namespace ravavu::cli
