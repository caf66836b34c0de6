// How an exception that leaves an event handler is shown: a message box, one at a time.
// User-interface thread only.
#pragma once

#include <QString>

namespace ravavu {

// The message of the exception being handled: a std::exception's own, an empty one for anything
// else. Only inside a catch block.
QString CurrentExceptionMessage();

// A message box with the exception's message, shown at once. Without an application object the
// message goes to the standard error stream instead.
void ShowException(const QString& message);

// The same box, shown once control is back in the event loop (one box at a time, in order), so
// that the loop and its timers go on while it is open.
void PostException(const QString& message);

// Shows at once the boxes posted and not shown yet (as the event loop ends).
void ShowPendingExceptions();

}  // namespace ravavu
