// A test run as a program of its own, since what it checks is how the program ends: the first
// allocation of the start-up (in the construction of the application object) fails. The failure
// is shown, on the standard error stream since there is no application to show a box with, and
// the program still ends with exit code 0 instead of std::terminate.
#include <cstdio>
#include <cstdlib>
#include <new>

#include "Application.h"

namespace {
bool failNextAllocation = false;
}  // namespace

void* operator new(std::size_t size) {
    if (failNextAllocation) {
        failNextAllocation = false;
        throw std::bad_alloc();
    }
    if (void* block = std::malloc(size == 0 ? 1 : size)) return block;
    throw std::bad_alloc();
}
void operator delete(void* block) noexcept { std::free(block); }
void operator delete(void* block, std::size_t) noexcept { std::free(block); }

int main(int argc, char** argv) {
    failNextAllocation = true;
    const int result = ravavu::RunApplication(argc, argv);
    std::printf("exit code %d\n", result);
    return result;
}
