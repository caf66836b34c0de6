// `ravavu-cli watch`: every controller present and arriving, each opened, identified and logged
// on its own reader thread, until a stop request or `count` identified. The readers hand their
// records to one queue; the calling thread is the only writer of standard output, so lines of two
// controllers never mix and each controller's own order is kept.
#pragma once

#include "Commands.h"

namespace ravavu::cli {

// The command's run function (Commands.h): 0 after a stop request (the program then ends by that
// signal) or --count identified, 1 when the output cannot be written or arrivals cannot be
// watched.
int RunWatch(const Options& options, const Environment& env);

}  // namespace ravavu::cli
