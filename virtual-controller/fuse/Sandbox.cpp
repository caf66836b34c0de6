#include "Sandbox.h"

#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace ravavu::vc {
namespace {

std::string Failed(const std::string& what) { return what + ": " + std::strerror(errno); }

}  // namespace

std::string EnterSandbox() {
    // Checked first so that the reason names the missing piece rather than a later symptom.
    const int fuse = open("/dev/fuse", O_RDWR | O_CLOEXEC);
    if (fuse < 0) return Failed("cannot open /dev/fuse");
    close(fuse);
    struct stat st;
    if (stat(kClassDir, &st) != 0 || !S_ISDIR(st.st_mode)) {
        return std::string("no ") + kClassDir + " (hidraw is not in this kernel)";
    }
    if (unshare(CLONE_NEWNS) != 0) return Failed("cannot create a mount namespace (unshare)");
    if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
        return Failed("cannot make the mounts private");
    }
    if (mount("ravko-vc", kClassDir, "tmpfs", MS_NOSUID | MS_NODEV | MS_NOEXEC,
              "mode=755,size=4m") != 0) {
        return Failed(std::string("cannot mount a tmpfs on ") + kClassDir);
    }
    if (mount("ravko-vc", kShmDir, "tmpfs", MS_NOSUID | MS_NODEV, "mode=1777") != 0) {
        return Failed(std::string("cannot mount a tmpfs on ") + kShmDir);
    }
    if (mkdir(kNodeDir, 0755) != 0) return Failed(std::string("cannot create ") + kNodeDir);
    return {};
}

void LeaveSandbox() {
    umount2(kNodeDir, MNT_DETACH);
    umount2(kShmDir, MNT_DETACH);
    umount2(kClassDir, MNT_DETACH);
}

}  // namespace ravavu::vc
