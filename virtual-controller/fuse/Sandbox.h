// The private mount namespace the command runs in: what the host's own /sys and /dev look like
// there is changed only by mounts that die with the namespace.
#pragma once

#include <string>

namespace ravavu::vc {

// Where the virtual devices live inside the namespace.
constexpr const char* kClassDir = "/sys/class/hidraw";  // a tmpfs over the real one
constexpr const char* kShmDir = "/dev/shm";             // a fresh tmpfs over the real one
constexpr const char* kNodeDir = "/dev/shm/.ravko";     // the FUSE mount with the nodes

// Moves this process into a new mount namespace whose mounts do not propagate to the host's,
// and mounts the tmpfs folders. Call while the process has a single thread: unshare applies to
// the calling thread only. Empty on success, otherwise why the machine cannot host (one line).
std::string EnterSandbox();

// Moves this process into a new network namespace, with nothing in it but a loopback device,
// brought up so that the command can serve on 127.0.0.1: netlink messages sent from there reach
// only listeners in it. Call while the process has a single thread. Empty on success, otherwise why
// the machine cannot host.
std::string EnterPrivateNetwork();

// Empty if libudev monitors here can receive udev messages at all, otherwise why not: libudev
// (systemd 252) turns them deaf where neither udevd runs nor /dev is a devtmpfs (containers).
std::string UdevMonitorsListen();

// Detaches the sandbox's mounts (the namespace would drop them anyway once its last process
// is gone; this keeps lingering children of the command from seeing stale entries).
void LeaveSandbox();

}  // namespace ravavu::vc
