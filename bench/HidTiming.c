/* Where an arrival's time goes in `ravavu-cli watch`, seen from outside the program: preloaded
 * (LD_PRELOAD), it times the HID library's calls and appends one line per call to the file named
 * by RAVAVU_HID_TIMING: "CALL TID BEGIN_NS END_NS RESULT [PATH]", CLOCK_REALTIME, the clock of
 * watch's --timestamps. bench/watch_inside.py reads it. Measurement only; never shipped. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <fcntl.h>
#include <hidapi.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>
#include <unistd.h>

static long long Now(void) {
    struct timespec t;
    clock_gettime(CLOCK_REALTIME, &t);
    return t.tv_sec * 1000000000LL + t.tv_nsec;
}

static void Note(const char* call, long long begin, long long end, long long result,
                 const char* path) {
    static int fd = -2;
    char line[512];
    int n;
    if (fd == -2) {
        const char* file = getenv("RAVAVU_HID_TIMING");
        fd = file ? open(file, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644) : -1;
    }
    if (fd < 0) return;
    n = snprintf(line, sizeof line, "%s %ld %lld %lld %lld %s\n", call, (long)gettid(), begin, end,
                 result, path ? path : "-");
    /* One write a line, to a file opened for appending: lines of threads never mix. */
    if (n > 0 && write(fd, line, (size_t)n) != n) fd = -1;
}

/* The library's own function of that name. */
#define NEXT(name)                        \
    static __typeof__(name)* next_##name; \
    if (!next_##name) next_##name = (__typeof__(name)*)dlsym(RTLD_NEXT, #name)

int hid_init(void) {
    NEXT(hid_init);
    const long long begin = Now();
    const int result = next_hid_init();
    Note("hid_init", begin, Now(), result, NULL);
    return result;
}

hid_device* hid_open_path(const char* path) {
    NEXT(hid_open_path);
    const long long begin = Now();
    hid_device* const result = next_hid_open_path(path);
    Note("hid_open_path", begin, Now(), result != NULL, path);
    return result;
}

int hid_write(hid_device* device, const unsigned char* data, size_t length) {
    NEXT(hid_write);
    const long long begin = Now();
    const int result = next_hid_write(device, data, length);
    Note("hid_write", begin, Now(), result, NULL);
    return result;
}

int hid_read(hid_device* device, unsigned char* data, size_t length) {
    NEXT(hid_read);
    const long long begin = Now();
    const int result = next_hid_read(device, data, length);
    Note("hid_read", begin, Now(), result, NULL);
    return result;
}
