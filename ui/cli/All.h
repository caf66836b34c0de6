// `identify --all` and `mass-storage --all`: every controller at once, one reader thread each,
// one record each in `list` order whatever order they answer in.
#pragma once

#include "Commands.h"

namespace ravavu::cli {

// The exit status: 0 when every controller succeeded, else that of the first one in `list`
// order that did not (each record carries its own); 3 without any controller.
int RunAll(const Options& options, const Environment& env, bool massStorage);

}  // namespace ravavu::cli
