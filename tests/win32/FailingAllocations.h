// The program's allocations, made to fail on demand: a test sets the flag around a call that must
// not allocate (or must survive running out of memory). This thread only.
#pragma once

namespace ravavu::test {

extern thread_local bool failAllocations;

}  // namespace ravavu::test
