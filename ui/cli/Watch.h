// `ravavu-cli watch`: every controller present and arriving, each opened, identified and logged
// on its own reader thread, until a stop request or `count` identified. The readers hand their
// records to one queue; the calling thread is the only writer of standard output, so lines of two
// controllers never mix and each controller's own order is kept.
#pragma once

#include "Cli.h"

namespace ravavu::cli {

struct WatchOptions {
    int timeoutMs = kDefaultTimeoutMs;  // for the announcement after each arrival
    bool json = false;
    bool timestamps = false;
    int count = 0;  // stop once this many were identified; 0: only a stop request ends it
};

// Returns the exit status: 0 after a stop request or `count` identified, 1 when the output
// cannot be written or arrivals cannot be watched.
int RunWatch(const WatchOptions& options, const Environment& env);

}  // namespace ravavu::cli
