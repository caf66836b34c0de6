/*
 * Replaces the global operator new and both operator deletes for the whole test program: on this
 * thread, new throws std::bad_alloc while failAllocations is set or a request exceeds
 * failAllocationsOver.
 */
#include "FailingAllocations.h"

#include <cstdlib>
#include <new>

namespace ravavu::test {

thread_local bool failAllocations = false;
thread_local std::size_t failAllocationsOver = kNoAllocationLimit;

}  // namespace ravavu::test

void* operator new(std::size_t size) {
    if (ravavu::test::failAllocations || size > ravavu::test::failAllocationsOver) {
        throw std::bad_alloc();
    }
    if (void* memory = std::malloc(size != 0 ? size : 1)) return memory;
    throw std::bad_alloc();
}
void operator delete(void* memory) noexcept { std::free(memory); }
void operator delete(void* memory, std::size_t) noexcept { std::free(memory); }
