/*
 * Sets up the isolated place the command runs in, and checks what that place can offer.
 * EnterSandbox first probes /dev/fuse and the hidraw class folder, then unshares a mount
 * namespace, makes all mounts private and puts fresh tmpfs folders over the class folder and
 * /dev/shm. EnterPrivateNetwork separately moves into a new network namespace and raises loopback.
 * UdevMonitorsListen inspects where udev messages can arrive, and LeaveSandbox detaches the mounts
 * innermost first. Each reports trouble as a one-line reason, empty on success.
 */
#include "Sandbox.h"

#include <fcntl.h>
#include <net/if.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>

namespace ravavu::vc {
namespace {

// Reads errno, so it must run before any other call that could overwrite it.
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
    // Recursive MS_PRIVATE on / keeps the mounts that follow from propagating back to the host's
    // namespace.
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
    // The node folder lives inside the fresh /dev/shm tmpfs, so it can only be made after that
    // mount.
    if (mkdir(kNodeDir, 0755) != 0) return Failed(std::string("cannot create ") + kNodeDir);
    return {};
}

std::string EnterPrivateNetwork() {
    if (unshare(CLONE_NEWNET) != 0) return Failed("cannot create a network namespace (unshare)");
    // Loopback up, so that the command can serve on 127.0.0.1 to a browser it starts there.
    const int sock = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (sock < 0) return Failed("cannot open a socket in the network namespace");
    ifreq request{};
    std::strncpy(request.ifr_name, "lo", IFNAMSIZ - 1);
    bool up = ioctl(sock, SIOCGIFFLAGS, &request) == 0;
    if (up) {
        request.ifr_flags = static_cast<short>(request.ifr_flags | IFF_UP);
        up = ioctl(sock, SIOCSIFFLAGS, &request) == 0;
    }
    // Failed reads errno here, before close can change it.
    const std::string why = up ? std::string() : Failed("cannot bring up the loopback device");
    close(sock);
    return why;
}

std::string UdevMonitorsListen() {
    if (access("/run/udev/control", F_OK) == 0) return {};
    // The last mount on /dev is the one in effect.
    std::ifstream mounts("/proc/self/mountinfo");
    std::string type;
    for (std::string line; std::getline(mounts, line);) {
        std::istringstream fields(line);
        std::string id, parent, device, root, point;
        // A mountinfo line starts with mount id, parent id, major:minor, root and mount point; the
        // filesystem type is the first word after " - ". Each /dev match overwrites `type`, so the
        // last one wins; an unreadable file leaves it empty and yields the reason.
        fields >> id >> parent >> device >> root >> point;
        const auto separator = line.find(" - ");
        if (point != "/dev" || separator == std::string::npos) continue;
        std::istringstream(line.substr(separator + 3)) >> type;
    }
    if (type == "devtmpfs") return {};
    return "libudev monitors receive nothing here (no udevd, and /dev is no devtmpfs)";
}

void LeaveSandbox() {
    // Innermost first, since kNodeDir sits inside the kShmDir tmpfs; failures are ignored.
    umount2(kNodeDir, MNT_DETACH);
    umount2(kShmDir, MNT_DETACH);
    umount2(kClassDir, MNT_DETACH);
}

}  // namespace ravavu::vc
