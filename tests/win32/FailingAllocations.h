// The program's allocations, made to fail on demand: a test sets the flag around a call that must
// not allocate (or must survive running out of memory), or a size above which allocations fail
// (a text too large for the memory left, while what reports the failure still gets its few
// bytes). This thread only.
#pragma once

#include <cstddef>
#include <limits>

namespace ravavu::test {

extern thread_local bool failAllocations;
extern thread_local std::size_t failAllocationsOver;
constexpr std::size_t kNoAllocationLimit = std::numeric_limits<std::size_t>::max();

}  // namespace ravavu::test
