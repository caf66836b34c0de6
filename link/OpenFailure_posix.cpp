/*
 * Probes on POSIX by reopening the node with the hidraw flags and mapping errno: EACCES or EPERM
 * become AccessDenied and EBUSY becomes InUse. Reports outlive a hang-up here, so ReadOwnReport
 * retries a failed timed read with a plain one.
 */
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "OpenFailure.h"

namespace ravavu {

const bool kReportsOutliveHangup = true;

OpenFailure ProbeOpenFailure(const char* path, int* systemError) {
    if (systemError != nullptr) *systemError = 0;
    if (path == nullptr) return OpenFailure::Unknown;
    // The flags the hidraw back end opens with.
    const int fd = open(path, O_RDWR | O_CLOEXEC);
    if (fd >= 0) {
        close(fd);
        return OpenFailure::Unknown;
    }
    if (systemError != nullptr) *systemError = errno;
    switch (errno) {
        case EACCES:
        case EPERM:
            return OpenFailure::AccessDenied;
        case EBUSY:
            return OpenFailure::InUse;
        default:
            return OpenFailure::Unknown;
    }
}

}  // namespace ravavu
