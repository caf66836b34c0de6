// Reading a controller until something happened, a deadline passed or a stop was asked: the one
// wait of identify, mass-storage and --all, over DeviceHandle or a handle of a reader's own.
#pragma once

#include <functional>

#include "Link.h"

namespace ravavu::cli {

enum class WaitEnd { Done, TimedOut, Lost, Stopped };

// One read of at most `timeoutMs`, the report routed by the caller.
using ReadOne = std::function<ReadOutcome(int timeoutMs)>;

// Reads until `done` (asked before every read and after a loss, which still counts as Done when
// what came before it was enough), `timeoutMs` passed, the controller was lost or `stopped` (may
// be empty) says so. The reads last at most kReadSliceMs, so that a stop is seen within that
// time.
WaitEnd ReadUntil(const ReadOne& read, int timeoutMs, const std::function<bool()>& done,
                  const std::function<bool()>& stopped);

}  // namespace ravavu::cli
