/*
 * Serves a FUSE file system on one dispatcher thread. The thread reads raw requests from /dev/fuse
 * and writes answers back with writev, so each controller device appears as a regular file that
 * behaves like a hidraw node. Handle decodes each request header and routes it by opcode to
 * Lookup, GetAttr, Open, Read, Write, Ioctl, Poll and the rest, which all answer through Reply or
 * ReplyV. A read that cannot be answered at once is queued on its File and answered later by
 * Serve, which the OpenFile's readable callback runs on whatever thread made data available.
 * mutex_ guards devices_, files_ and waiting_, and each File's own mutex guards its read queue and
 * poll state; where both are held, the File's lock is taken first.
 */
#include "HidrawFs.h"

#include <dirent.h>
#include <fcntl.h>
#include <linux/fuse.h>
#include <linux/hidraw.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <deque>

#include "EventLog.h"

namespace ravavu::vc {
namespace {

// Room for the largest write the kernel may send (max_write below) and its headers.
constexpr std::size_t kMaxWrite = 64 * 1024;
// Sized so that a FUSE_WRITE of max_write bytes fits in one read from /dev/fuse, together with its
// fuse_in_header and fuse_write_in.
constexpr std::size_t kRequestBuffer = kMaxWrite + 64 * 1024;
constexpr std::uint64_t kRootNode = FUSE_ROOT_ID;
// Device index i is exposed as node id kFirstDeviceNode + i, so index 0 is node 2, because node 1
// is the root directory.
constexpr std::uint64_t kFirstDeviceNode = 2;
constexpr std::uint32_t kHidBusUsb = 0x03;

// Taken once at static initialisation, so every attribute reply carries the same three times.
const std::time_t kStartTime = std::time(nullptr);

fuse_attr DirAttr() {
    fuse_attr attr{};
    attr.ino = kRootNode;
    attr.mode = S_IFDIR | 0755;
    attr.nlink = 2;
    attr.atime = attr.mtime = attr.ctime = static_cast<std::uint64_t>(kStartTime);
    attr.blksize = 4096;
    return attr;
}

// Node ids double as inode numbers, so each device's file keeps the same ino while it exists.
fuse_attr NodeAttr(std::uint64_t node) {
    fuse_attr attr{};
    attr.ino = node;
    // Regular files: a device node here would open the host's real device, not this file.
    attr.mode = S_IFREG | 0666;
    attr.nlink = 1;
    attr.atime = attr.mtime = attr.ctime = static_cast<std::uint64_t>(kStartTime);
    attr.blksize = 4096;
    return attr;
}

}  // namespace

// Built once on first call; the returned reference stays valid for the rest of the program.
const std::vector<std::uint8_t>& RavkoReportDescriptor() {
    static const std::vector<std::uint8_t> descriptor{
        0x06, 0x00, 0xFF,  // Usage Page (vendor 0xFF00)
        0x09, 0x01,        // Usage (1)
        0xA1, 0x01,        // Collection (Application)
        0x85, 0x01,        //   Report ID (1)
        0x09, 0x02,        //   Usage (2)
        0x15, 0x00,        //   Logical Minimum (0)
        0x26, 0xFF, 0x00,  //   Logical Maximum (255)
        0x75, 0x08,        //   Report Size (8)
        0x95, 0x3F,        //   Report Count (63)
        0x81, 0x02,        //   Input (Data, Variable, Absolute)
        0x09, 0x03,        //   Usage (3)
        0x15, 0x00,        //   Logical Minimum (0)
        0x26, 0xFF, 0x00,  //   Logical Maximum (255)
        0x75, 0x08,        //   Report Size (8)
        0x95, 0x3F,        //   Report Count (63)
        0x91, 0x02,        //   Output (Data, Variable, Absolute)
        0xC0,              // End Collection
    };
    return descriptor;
}

// One per successful open, shared between files_, the OpenFile callbacks (weakly) and waiting_
// (weakly). reads keeps unanswered FUSE read requests in arrival order, and pollKh/pollArmed
// record a single pending poll wake-up.
struct HidrawFs::File {
    struct WaitingRead {
        std::uint64_t unique;
        std::uint32_t size;
    };
    int device = -1;
    std::string label;
    std::string node;
    std::shared_ptr<OpenFile> open;
    std::mutex mutex;  // reads, poll state; held while answering reads so they stay in order
    std::deque<WaitingRead> reads;
    // The kernel's poll handle from a FUSE_POLL that asked for notification; meaningful only while
    // pollArmed is true.
    std::uint64_t pollKh = 0;
    bool pollArmed = false;
    bool everRead = false;  // a read was asked for on it
};

HidrawFs::HidrawFs(EventSink events) : events_(std::move(events)) {}

// Unmount comes first so that no dispatcher request is still using the files. The callbacks are
// then cleared so that a controller cannot call Serve on this object after it is destroyed.
HidrawFs::~HidrawFs() {
    Unmount();
    std::lock_guard<std::mutex> lock(mutex_);
    for (auto& [fh, file] : files_) {
        file->open->SetReadableCallback({});
        file->open->SetOverrunCallback({});
    }
}

int HidrawFs::AddDevice(std::shared_ptr<Controller> controller, std::string label) {
    std::lock_guard<std::mutex> lock(mutex_);
    // The index returned is the position in devices_. Nothing in this class removes devices, so an
    // index and its node id stay fixed.
    devices_.push_back(Device{std::move(controller), std::move(label), {}, 1});
    return static_cast<int>(devices_.size()) - 1;
}

void HidrawFs::SetNode(int device, const std::string& name) {
    std::lock_guard<std::mutex> lock(mutex_);
    Device& d = devices_.at(static_cast<std::size_t>(device));
    // The generation grows whenever a non-empty name differs from the current one. Hiding
    // ("hidraw0" to "") keeps generation 1, and showing "hidraw0" again makes it 2, so the kernel
    // treats the reappearing node as a new file. Setting the same name twice changes nothing.
    if (!name.empty() && d.node != name) ++d.generation;
    d.node = name;
}

std::string HidrawFs::Mount(const std::string& mountPoint) {
    // Non-blocking, so a request taken back by the kernel between poll and read gives EAGAIN in
    // Dispatch instead of stalling the dispatcher.
    fuse_ = open("/dev/fuse", O_RDWR | O_CLOEXEC | O_NONBLOCK);
    if (fuse_ < 0) return std::string("cannot open /dev/fuse: ") + std::strerror(errno);
    // The fd number ties the mount to this connection, and rootmode 40000 is octal S_IFDIR.
    // allow_other lets processes of any user use the files, and default_permissions has the kernel
    // check access against the modes in the attributes.
    const std::string options = "fd=" + std::to_string(fuse_) +
                                ",rootmode=40000,user_id=0,group_id=0,allow_other,"
                                "default_permissions";
    if (mount("ravko-vc", mountPoint.c_str(), "fuse", MS_NOSUID | MS_NODEV | MS_NOEXEC,
              options.c_str()) != 0) {
        const std::string why =
            std::string("cannot mount a FUSE file system: ") + std::strerror(errno);
        // On a failed mount the descriptor is closed and fuse_ reset to -1, so a later Unmount
        // does nothing.
        close(fuse_);
        fuse_ = -1;
        return why;
    }
    mountPoint_ = mountPoint;
    stop_ = eventfd(0, EFD_CLOEXEC);
    // Started last, after fuse_, stop_ and mountPoint_ are set, because Dispatch polls both
    // descriptors.
    dispatcher_ = std::thread([this] { Dispatch(); });
    return {};
}

void HidrawFs::Unmount() {
    // fuse_ is -1 before Mount and after a first Unmount, which makes repeated calls return at
    // once.
    if (fuse_ < 0) return;
    // Nobody is left to make these files readable.
    std::vector<std::shared_ptr<File>> files;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        for (auto& [fh, file] : files_) files.push_back(file);
    }
    for (auto& file : files) {
        std::lock_guard<std::mutex> lock(file->mutex);
        for (const auto& read : file->reads) Reply(read.unique, -EIO);
        file->reads.clear();
    }
    const std::uint64_t one = 1;
    // Making the eventfd readable wakes the poll in Dispatch, which then returns.
    if (write(stop_, &one, sizeof one) < 0) {
        // An eventfd write only fails on overflow, which one write cannot cause.
    }
    // Joined before the descriptors are closed, so the dispatcher never reads from a closed or
    // reused fd.
    if (dispatcher_.joinable()) dispatcher_.join();
    // A lazy detach, so the mount point is released even while processes still hold files on it.
    umount2(mountPoint_.c_str(), MNT_DETACH);
    close(fuse_);  // aborts the connection for files still open elsewhere
    close(stop_);
    fuse_ = -1;
    stop_ = -1;
}

void HidrawFs::Dispatch() {
    // One buffer, reused for every request. Handle works on it in place, and nothing keeps a
    // pointer into it after Handle returns.
    std::vector<std::uint8_t> buffer(kRequestBuffer);
    for (;;) {
        pollfd fds[2] = {{fuse_, POLLIN, 0}, {stop_, POLLIN, 0}};
        // With no timeout, only a signal or one of the two descriptors ends the wait; a signal
        // retries, and any other poll error ends the dispatcher.
        if (poll(fds, 2, -1) < 0) {
            if (errno == EINTR) continue;
            return;
        }
        // The stop request wins even when a FUSE request is also pending.
        if (fds[1].revents != 0) return;
        const ssize_t n = read(fuse_, buffer.data(), buffer.size());
        if (n < 0) {
            // ENOENT: the request was interrupted before we got it.
            if (errno == EINTR || errno == EAGAIN || errno == ENOENT) continue;
            return;  // ENODEV: unmounted
        }
        // A read shorter than a request header cannot be decoded and is dropped.
        if (static_cast<std::size_t>(n) >= sizeof(fuse_in_header)) {
            Handle(buffer.data(), static_cast<std::size_t>(n));
        }
    }
}

void HidrawFs::Reply(std::uint64_t unique, int error, const void* data, std::size_t size) {
    ReplyV(unique, error, data, size, nullptr, 0);
}

void HidrawFs::ReplyV(std::uint64_t unique, int error, const void* a, std::size_t aSize,
                      const void* b, std::size_t bSize) {
    fuse_out_header header{};
    header.unique = unique;
    header.error = error;
    // An error reply carries only the header, for example 16 bytes for Reply(unique, -ENOENT),
    // whatever payload was passed.
    if (error != 0) aSize = bSize = 0;
    header.len = static_cast<std::uint32_t>(sizeof header + aSize + bSize);
    // Unused slots are zero-length iovecs, so Reply can use the same three-part writev with no
    // second buffer.
    iovec iov[3] = {
        {&header, sizeof header}, {const_cast<void*>(a), aSize}, {const_cast<void*>(b), bSize}};
    // Fails with ENOENT when the kernel gave up on the request (interrupted): nothing to do.
    // Any other failure means the mount is going away, which the read loop notices.
    if (writev(fuse_, iov, 3) < 0 && errno != ENOENT) return;
}

// An unsolicited notification: unique 0 marks it as not being a reply, and the error field carries
// the notification code.
void HidrawFs::NotifyPoll(std::uint64_t kh) {
    fuse_out_header header{};
    fuse_notify_poll_wakeup_out wakeup{};
    wakeup.kh = kh;
    header.unique = 0;
    header.error = FUSE_NOTIFY_POLL;
    header.len = sizeof header + sizeof wakeup;
    iovec iov[2] = {{&header, sizeof header}, {&wakeup, sizeof wakeup}};
    // A wake-up for a poll the kernel no longer waits on fails with ENOENT: nothing to do.
    if (writev(fuse_, iov, 2) < 0 && errno != ENOENT) return;
}

void HidrawFs::Handle(const std::uint8_t* request, std::size_t size) {
    fuse_in_header header;
    // Copied out of the byte buffer so the header fields are read without relying on the buffer's
    // alignment.
    std::memcpy(&header, request, sizeof header);
    const std::uint8_t* body = request + sizeof header;
    // A request whose declared length exceeds what was read is ignored without a reply.
    if (header.len > size) return;
    const std::uint64_t unique = header.unique;

    switch (header.opcode) {
        case FUSE_INIT: {
            fuse_init_in in{};
            // Older kernels send a shorter fuse_init_in. Copying at most what arrived leaves the
            // fields they lack at zero.
            std::memcpy(&in, body, std::min(sizeof in, size - sizeof header));
            // Only the major version must match; an incompatible kernel gets EPROTO and the
            // connection never starts.
            if (in.major != FUSE_KERNEL_VERSION) {
                Reply(unique, -EPROTO);
                return;
            }
            fuse_init_out out{};
            out.major = FUSE_KERNEL_VERSION;
            // The lower of the two minor versions is used, so newer kernel features are never
            // claimed.
            out.minor = std::min<std::uint32_t>(in.minor, FUSE_KERNEL_MINOR_VERSION);
            out.max_readahead = in.max_readahead;
            out.max_background = 16;
            out.congestion_threshold = 12;
            out.max_write = kMaxWrite;
            out.time_gran = 1;
            // Kernels below minor 23 expect the shorter, older init reply. A kernel at minor 22,
            // for example, gets FUSE_COMPAT_22_INIT_OUT_SIZE bytes.
            Reply(unique, 0, &out,
                  out.minor < 23 ? FUSE_COMPAT_22_INIT_OUT_SIZE : sizeof(fuse_init_out));
            return;
        }
        case FUSE_DESTROY:
            Reply(unique, 0);
            return;
        case FUSE_FORGET:
        case FUSE_BATCH_FORGET:
            // Forget messages have no reply in the protocol, and node ids here carry no lookup
            // counts.
            return;  // no reply
        case FUSE_LOOKUP:
            // Only the root is a directory, so a lookup inside a device file fails with ENOTDIR.
            if (header.nodeid != kRootNode) {
                Reply(unique, -ENOTDIR);
            } else {
                Lookup(unique, reinterpret_cast<const char*>(body));
            }
            return;
        case FUSE_GETATTR:
        case FUSE_SETATTR:  // changes are ignored, as a device node's would not matter here
            GetAttr(unique, header.nodeid);
            return;
        case FUSE_OPEN:
            Open(unique, header.nodeid);
            return;
        case FUSE_READ:
            Read(unique, body);
            return;
        case FUSE_WRITE:
            // The data to write follows the fuse_write_in in the request body.
            Write(unique, body, body + sizeof(fuse_write_in));
            return;
        case FUSE_RELEASE:
            Release(unique, body);
            return;
        case FUSE_IOCTL:
            Ioctl(unique, body);
            return;
        case FUSE_POLL:
            Poll(unique, body);
            return;
        case FUSE_INTERRUPT:
            Interrupt(body);
            return;
        case FUSE_OPENDIR: {
            // Directory opens keep no state; the handle stays 0 and ReadDir ignores it.
            fuse_open_out out{};
            Reply(unique, 0, &out, sizeof out);
            return;
        }
        case FUSE_READDIR:
            ReadDir(unique, body);
            return;
        case FUSE_STATFS: {
            fuse_statfs_out out{};
            out.st.bsize = out.st.frsize = 4096;
            out.st.namelen = 255;
            Reply(unique, 0, &out, sizeof out);
            return;
        }
        // Accepted without doing anything, so syncing, flushing and access checks never fail.
        case FUSE_FLUSH:
        case FUSE_FSYNC:
        case FUSE_FSYNCDIR:
        case FUSE_RELEASEDIR:
        case FUSE_ACCESS:
            Reply(unique, 0);
            return;
        default:
            // ENOSYS tells the kernel the operation is not implemented.
            Reply(unique, -ENOSYS);
            return;
    }
}

int HidrawFs::DeviceOfNode(std::uint64_t node) const {
    // Only the range is checked. With 3 devices, nodes 2 to 4 map to indexes 0 to 2, and nodes 0,
    // 1 and 5 give -1. Callers hold mutex_, since this reads devices_.size().
    if (node < kFirstDeviceNode || node - kFirstDeviceNode >= devices_.size()) return -1;
    return static_cast<int>(node - kFirstDeviceNode);
}

// Returns a shared_ptr, so a request that found the file keeps it alive even if Release removes it
// from files_ meanwhile.
std::shared_ptr<HidrawFs::File> HidrawFs::FindFile(std::uint64_t fh) {
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = files_.find(fh);
    return it == files_.end() ? nullptr : it->second;
}

void HidrawFs::Lookup(std::uint64_t unique, const char* name) {
    fuse_entry_out out{};
    {
        std::lock_guard<std::mutex> lock(mutex_);
        for (std::size_t i = 0; i < devices_.size(); ++i) {
            // Hidden devices (empty node) never match, and the first device with the name wins.
            if (devices_[i].node.empty() || devices_[i].node != name) continue;
            out.nodeid = kFirstDeviceNode + i;
            out.generation = devices_[i].generation;
            break;
        }
    }
    // Device node ids start at 2, so a nodeid still at 0 means no device had the name.
    if (out.nodeid == 0) {
        Reply(unique, -ENOENT);
        return;
    }
    // No caching: the node must vanish as soon as the controller leaves the bus.
    out.attr = NodeAttr(out.nodeid);
    Reply(unique, 0, &out, sizeof out);
}

void HidrawFs::GetAttr(std::uint64_t unique, std::uint64_t node) {
    fuse_attr_out out{};
    // The root needs no lock, since its attributes depend on no device.
    if (node == kRootNode) {
        out.attr = DirAttr();
    } else {
        std::lock_guard<std::mutex> lock(mutex_);
        // Only the index range is checked, so a device whose node is hidden still answers getattr
        // for its old node id.
        if (DeviceOfNode(node) < 0) {
            Reply(unique, -ENOENT);
            return;
        }
        out.attr = NodeAttr(node);
    }
    Reply(unique, 0, &out, sizeof out);
}

void HidrawFs::DelayFirstOpens(std::chrono::milliseconds delay, Defer defer) {
    std::lock_guard<std::mutex> lock(mutex_);
    // The delay and the deferring function are stored together, so Open always sees a matching
    // pair.
    firstOpenDelay_ = delay;
    defer_ = std::move(defer);
}

void HidrawFs::Open(std::uint64_t unique, std::uint64_t node) {
    auto file = std::make_shared<File>();
    std::shared_ptr<Controller> controller;
    bool late = false;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        file->device = DeviceOfNode(node);
        // A hidden device answers ENOENT, and the root answers EISDIR, because it is a directory.
        if (file->device < 0 || devices_[static_cast<std::size_t>(file->device)].node.empty()) {
            Reply(unique, node == kRootNode ? -EISDIR : -ENOENT);
            return;
        }
        Device& device = devices_[static_cast<std::size_t>(file->device)];
        controller = device.controller;
        file->label = device.label;
        file->node = device.node;
        // Opens while the first is still starting the device are not held up, as in hidraw.
        late = firstOpenDelay_.count() > 0 && !device.starting && controller->OpenFiles() == 0;
        // Marking the device as starting under the lock keeps a second open from scheduling a
        // second delay.
        device.starting = device.starting || late;
    }
    if (!late) {
        FinishOpen(unique, std::move(file), std::move(controller));
        return;
    }
    events_("open-delayed " + file->label + " " + file->node);
    // Answered from the deferring thread: the dispatcher goes on with other requests meanwhile.
    defer_(firstOpenDelay_, [this, unique, file, controller] {
        FinishOpen(unique, file, controller);
        std::lock_guard<std::mutex> lock(mutex_);
        devices_[static_cast<std::size_t>(file->device)].starting = false;
    });
}

void HidrawFs::FinishOpen(std::uint64_t unique, std::shared_ptr<File> file,
                          std::shared_ptr<Controller> controller) {
    file->open = controller->Open();
    // A null OpenFile means the controller refused the open; no handle is allocated and the kernel
    // gets EACCES.
    if (!file->open) {
        events_("open-failed " + file->label + " " + file->node);
        Reply(unique, -EACCES);
        return;
    }
    // The callbacks capture a weak pointer, so the OpenFile that the File owns does not keep the
    // File alive through them.
    std::weak_ptr<File> weak = file;
    file->open->SetReadableCallback([this, weak] {
        // Runs Serve on whichever thread made the file readable, which answers the queued reads
        // from there.
        if (auto f = weak.lock()) Serve(f);
    });
    // Only for a file somebody reads: a handle opened for writing alone (as hidapi 0.13 users
    // open one beside the reader) fills its buffer and loses every report after, unread.
    file->open->SetOverrunCallback([this, weak] {
        auto f = weak.lock();
        if (!f) return;
        // everRead is read under the file's lock because Read sets it under that lock.
        std::lock_guard<std::mutex> lock(f->mutex);
        if (f->everRead) events_("overrun " + f->label + " " + f->node);
    });
    fuse_open_out out{};
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // Handles start at 1 and only count up, so a released handle is never reused by a later
        // open.
        out.fh = nextFh_++;
        files_[out.fh] = file;
    }
    // Stream: no file position, so the kernel does not serialise a write behind a blocked read
    // of the same open file on the position lock.
    out.open_flags = FOPEN_DIRECT_IO | FOPEN_STREAM | FOPEN_NONSEEKABLE;
    events_("open " + file->label + " " + file->node);
    // The reply goes out only after the file is in files_, so any request the kernel sends with
    // this handle finds it.
    Reply(unique, 0, &out, sizeof out);
}

// The file's lock is held across the whole drain, so replies from two threads that both see the
// file readable cannot overtake each other.
void HidrawFs::Serve(const std::shared_ptr<File>& file) {
    std::lock_guard<std::mutex> lock(file->mutex);
    while (!file->reads.empty() && file->open->Readable()) {
        const File::WaitingRead read = file->reads.front();
        file->reads.pop_front();
        {
            std::lock_guard<std::mutex> map(mutex_);
            // Removed from waiting_ before the reply, so a later interrupt for this request finds
            // nothing to cancel.
            waiting_.erase(read.unique);
        }
        // The buffer has the size the reader asked for, and the reply carries only what Read
        // returned; 64 bytes read for a 4096-byte request give a 64-byte reply.
        std::vector<std::uint8_t> data(read.size);
        const int n = file->open->Read(data.data(), data.size(), 0);
        if (n < 0) {
            events_("read-failed " + file->label + " " + file->node);
            Reply(read.unique, -EIO);
        } else {
            events_("read " + file->label + " " + file->node + " " +
                    Hex(data.data(), static_cast<std::size_t>(n)));
            Reply(read.unique, 0, data.data(), static_cast<std::size_t>(n));
        }
    }
    // The wake-up is sent once and disarmed; the kernel then polls again, and Poll arms it anew if
    // needed.
    if (file->pollArmed && file->open->Readable()) {
        file->pollArmed = false;
        NotifyPoll(file->pollKh);
    }
}

void HidrawFs::Read(std::uint64_t unique, const void* body) {
    fuse_read_in in;
    std::memcpy(&in, body, sizeof in);
    auto file = FindFile(in.fh);
    if (!file) {
        Reply(unique, -EBADF);
        return;
    }
    {
        // Marked even if this read is later interrupted, so overruns on this file are reported
        // from then on.
        std::lock_guard<std::mutex> lock(file->mutex);
        file->everRead = true;
        file->reads.push_back({unique, in.size});
        // waiting_ is updated while the file's lock is still held, so Serve cannot answer and
        // erase the entry before it exists.
        std::lock_guard<std::mutex> map(mutex_);
        waiting_[unique] = file;
    }
    // Serve may answer this read at once if a report is already queued.
    Serve(file);
    // A read still queued here stays unanswered until the readable callback, an interrupt or
    // Unmount replies to it, and the dispatcher moves on.
    std::lock_guard<std::mutex> lock(file->mutex);
    for (const auto& read : file->reads) {
        if (read.unique == unique) {
            events_("read-waiting " + file->label + " " + file->node);
            break;
        }
    }
}

void HidrawFs::Interrupt(const void* body) {
    fuse_interrupt_in in;
    std::memcpy(&in, body, sizeof in);
    std::shared_ptr<File> file;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        auto it = waiting_.find(in.unique);
        // No entry means the read was already answered or was never a waiting read, so nothing is
        // sent.
        if (it == waiting_.end()) return;  // already answered
        file = it->second.lock();
    }
    // The file was released after the lookup, so there is no queue to search.
    if (!file) return;
    std::lock_guard<std::mutex> lock(file->mutex);
    // The queue is searched again under the file's lock because Serve may have answered the read
    // between the two locks; if it is gone, no second reply is sent.
    for (auto it = file->reads.begin(); it != file->reads.end(); ++it) {
        if (it->unique != in.unique) continue;
        file->reads.erase(it);
        {
            std::lock_guard<std::mutex> map(mutex_);
            waiting_.erase(in.unique);
        }
        events_("read-interrupted " + file->label + " " + file->node);
        Reply(in.unique, -EINTR);
        return;
    }
}

void HidrawFs::Write(std::uint64_t unique, const void* body, const std::uint8_t* data) {
    fuse_write_in in;
    std::memcpy(&in, body, sizeof in);
    auto file = FindFile(in.fh);
    if (!file) {
        Reply(unique, -EBADF);
        return;
    }
    // Not under the file's lock: the controller may answer at once, making this file readable.
    const int n = file->open->Write(data, in.size);
    // Any failure from the controller is reported as ENODEV, as for a hidraw device that has gone.
    if (n < 0) {
        Reply(unique, -ENODEV);
        return;
    }
    fuse_write_out out{};
    // The size the controller accepted is passed through, and it may be less than the size the
    // host wrote.
    out.size = static_cast<std::uint32_t>(n);
    Reply(unique, 0, &out, sizeof out);
}

void HidrawFs::Release(std::uint64_t unique, const void* body) {
    fuse_release_in in;
    std::memcpy(&in, body, sizeof in);
    std::shared_ptr<File> file;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        auto it = files_.find(in.fh);
        // Erased from files_ first, so later reads, writes and polls with this handle get EBADF.
        if (it != files_.end()) {
            file = it->second;
            files_.erase(it);
        }
    }
    if (file) {
        // The callbacks are cleared before Close, so the controller stops calling into this file.
        file->open->SetReadableCallback({});
        file->open->SetOverrunCallback({});
        file->open->Close();
        events_("close " + file->label + " " + file->node);
    }
    // The release succeeds even for an unknown handle.
    Reply(unique, 0);
}

void HidrawFs::Ioctl(std::uint64_t unique, const void* body) {
    fuse_ioctl_in in;
    std::memcpy(&in, body, sizeof in);
    auto file = FindFile(in.fh);
    if (!file) {
        Reply(unique, -EBADF);
        return;
    }
    // Once the file is hung up, every ioctl fails with ENODEV, even one that is not recognised.
    if (file->open->HungUp()) {
        Reply(unique, -ENODEV);
        return;
    }
    std::string name, phys, uniq;
    std::shared_ptr<Controller> controller;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // The controller is fetched under mutex_ because devices_ may grow concurrently.
        controller = devices_[static_cast<std::size_t>(file->device)].controller;
    }
    const ControllerConfig& config = controller->Config();

    fuse_ioctl_out out{};
    std::vector<std::uint8_t> data;
    const auto& descriptor = RavkoReportDescriptor();
    // The request number and buffer size are decoded from the command; the string requests encode
    // the caller's buffer length in it.
    const unsigned nr = _IOC_NR(in.cmd);
    const std::size_t room = _IOC_SIZE(in.cmd);
    // For example, "ab" with a 2-byte buffer becomes "ab\0", is cut to "ab", and gives a result of
    // 2.
    auto text = [&](const std::string& s) {
        // As hidraw: the string with its terminating NUL, cut to the caller's buffer.
        data.assign(s.begin(), s.end());
        data.push_back(0);
        if (data.size() > room) data.resize(room);
        out.result = static_cast<std::int32_t>(data.size());
    };
    // Only hidraw commands (type 'H') are handled, and anything else gets ENOTTY, as for an
    // unsupported ioctl.
    if (_IOC_TYPE(in.cmd) != 'H') {
        Reply(unique, -ENOTTY);
        return;
    }
    if (in.cmd == HIDIOCGRDESCSIZE) {
        const int size = static_cast<int>(descriptor.size());
        data.resize(sizeof size);
        std::memcpy(data.data(), &size, sizeof size);
    } else if (in.cmd == HIDIOCGRDESC) {
        hidraw_report_descriptor desc{};
        desc.size = static_cast<std::uint32_t>(descriptor.size());
        // The whole hidraw_report_descriptor struct is sent with its unused tail zeroed, and the
        // cut to out_size below trims it to what the caller can take.
        std::copy(descriptor.begin(), descriptor.end(), desc.value);
        data.resize(sizeof desc);
        std::memcpy(data.data(), &desc, sizeof desc);
    } else if (in.cmd == HIDIOCGRAWINFO) {
        hidraw_devinfo info{};
        info.bustype = kHidBusUsb;
        info.vendor = 0x0483;
        info.product = 0x5750;
        data.resize(sizeof info);
        std::memcpy(data.data(), &info, sizeof info);
    } else if (nr == _IOC_NR(HIDIOCGRAWNAME(0)) && _IOC_DIR(in.cmd) == _IOC_READ) {
        text(config.manufacturer + " " + config.product);
    } else if (nr == _IOC_NR(HIDIOCGRAWPHYS(0)) && _IOC_DIR(in.cmd) == _IOC_READ) {
        text("usb-ravko-vc/input0");
    } else if (nr == _IOC_NR(HIDIOCGRAWUNIQ(0)) && _IOC_DIR(in.cmd) == _IOC_READ) {
        text(config.serial);
    } else if (nr >= _IOC_NR(HIDIOCSFEATURE(0)) && nr <= _IOC_NR(HIDIOCGOUTPUT(0))) {
        Reply(unique, -EPIPE);  // no feature, input or output report requests on this device
        return;
    } else {
        Reply(unique, -ENOTTY);
        return;
    }
    // The payload is never longer than the kernel said the caller's buffer can hold.
    if (data.size() > in.out_size) data.resize(in.out_size);
    // out.result stays 0 except for the string requests, where it is the length returned.
    ReplyV(unique, 0, &out, sizeof out, data.data(), data.size());
}

void HidrawFs::Poll(std::uint64_t unique, const void* body) {
    fuse_poll_in in;
    std::memcpy(&in, body, sizeof in);
    auto file = FindFile(in.fh);
    if (!file) {
        Reply(unique, -EBADF);
        return;
    }
    fuse_poll_out out{};
    {
        std::lock_guard<std::mutex> lock(file->mutex);
        // The file always counts as writable.
        out.revents = POLLOUT | POLLWRNORM;
        // A hang-up takes precedence over readable data.
        if (file->open->HungUp()) {
            out.revents |= POLLERR | POLLHUP;
        } else if (file->open->Readable()) {
            out.revents |= POLLIN | POLLRDNORM;
        } else if (in.flags & FUSE_POLL_SCHEDULE_NOTIFY) {
            file->pollKh = in.kh;
            file->pollArmed = true;
            events_("poll-waiting " + file->label + " " + file->node);
        }
    }
    Reply(unique, 0, &out, sizeof out);
}

void HidrawFs::ReadDir(std::uint64_t unique, const void* body) {
    fuse_read_in in;
    std::memcpy(&in, body, sizeof in);
    struct Entry {
        std::uint64_t ino;
        std::string name;
        std::uint32_t type;
    };
    // The offset indexes this list, which is rebuilt on every call, so a device shown or hidden
    // between calls can shift the entries a listing resumes at.
    std::vector<Entry> entries{{kRootNode, ".", DT_DIR}, {kRootNode, "..", DT_DIR}};
    {
        std::lock_guard<std::mutex> lock(mutex_);
        for (std::size_t i = 0; i < devices_.size(); ++i) {
            if (!devices_[i].node.empty()) {
                entries.push_back({kFirstDeviceNode + i, devices_[i].node, DT_REG});
            }
        }
    }
    std::vector<std::uint8_t> out;
    for (std::size_t i = in.offset; i < entries.size(); ++i) {
        // For example, "hidraw0" takes FUSE_NAME_OFFSET (24) + 7 = 31 bytes, aligned up to 32.
        const std::size_t size = FUSE_DIRENT_ALIGN(FUSE_NAME_OFFSET + entries[i].name.size());
        // Stops at the first entry that does not fit; a reply with no entries tells the kernel the
        // listing is complete.
        if (out.size() + size > in.size) break;
        const std::size_t at = out.size();
        out.resize(at + size, 0);
        fuse_dirent dirent{};
        dirent.ino = entries[i].ino;
        // Each entry's offset is its index + 1, so the next call resumes at the following entry.
        dirent.off = i + 1;
        dirent.namelen = static_cast<std::uint32_t>(entries[i].name.size());
        dirent.type = entries[i].type;
        // Only the fixed header is copied; the padding after the name is already zero from the
        // resize.
        std::memcpy(out.data() + at, &dirent, FUSE_NAME_OFFSET);
        std::memcpy(out.data() + at + FUSE_NAME_OFFSET, entries[i].name.data(),
                    entries[i].name.size());
    }
    Reply(unique, 0, out.data(), out.size());
}

}  // namespace ravavu::vc
