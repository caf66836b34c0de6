// `identify` and `mass-storage` with --all or several --device: every controller concerned at
// once, one reader thread each, one record each in `list` order (--all) or in the order named
// (--device), whatever order they answer in.
#pragma once

#include "Commands.h"

namespace ravavu::cli {

// The exit status: 0 when every record succeeded, else that of the first one that did not (each
// record carries its own); 3 without any controller.
int RunAll(const Options& options, const Environment& env, bool massStorage);

}  // namespace ravavu::cli
