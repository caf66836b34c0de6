// What the command line does differently per platform; one implementation file each.
//
// Thread-safety: CatchStopRequests, StopRequested, StopHandled, PrepareOutput and RestoreOutput
// belong to the main thread (the one that reads the controller); the rest may run anywhere.
#pragma once

#include <ctime>
#include <string>
#include <vector>

#include "Link.h"

namespace ravavu::cli {

// Turns Ctrl+C, a termination request and the closing of the terminal or console into requests
// that StopRequested reports, instead of ending the process at once: the program then closes
// the controller and ends by itself. A request the parent told this program to ignore (nohup's
// hangup, a background job's Ctrl+C) stays ignored. Call first thing in main, before any thread
// starts.
void CatchStopRequests();
// True once such a request came.
bool StopRequested();
// The program has closed everything. If a stop request came, ends the process as that request
// ends a program that does not catch it (POSIX: by the signal itself, so that a calling shell
// stops its loop too; Windows: with the Ctrl+C exit status); else returns.
void StopHandled();

// The program's command-line arguments, without its name, in UTF-8.
std::vector<std::string> Arguments(int argc, char** argv);

// Standard output and error made ready for UTF-8 text, and put back as they were.
void PrepareOutput();
void RestoreOutput();
// Writes out what standard output still holds and closes it; false when any write failed.
bool CloseOutput();

// While set, `wake(context)` is called, on whatever thread learns of it, when a stop request
// comes: for a wait that cannot see the request itself, so that it needs no time limit. Set null
// to end it; that returns once no call is in progress. POSIX: never called, since a stop signal
// stays pending where such a wait sees it (the hotplug monitor's signalfd).
void SetStopWake(void (*wake)(void* context), void* context);

// A device text (8-bit, the system's default code page) decoded as the window decodes it.
std::u32string DecodeDeviceText(const std::string& text);

// Calendar time of `when`, local or UTC. False when the system cannot tell.
bool LocalCalendarTime(std::time_t when, std::tm& out);
bool UtcCalendarTime(std::time_t when, std::tm& out);

// What the user can do when the system denies access to a controller, in full sentences.
std::string AccessDeniedAdvice();

}  // namespace ravavu::cli
