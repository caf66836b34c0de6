// The floor under "Text -> Memo1, OS-level ctrl": the same path with none of this project's code in
// it, so that a run shows how much of that row's tail the machine alone produces.
//
// A writer thread sends its monotonic time every 2-8 ms (random, as bench_window latency does)
// into a FIFO; a server thread reads it and answers the FUSE read that a reader thread keeps
// pending on a file of a private FUSE mount (blocking read(), as hidapi's hid_read does); the
// reader queues the time, and a ticker thread that wakes every millisecond (poll with a 1 ms
// time-out, as Qt's 1 ms timer ends up doing) takes at most one entry per tick.
//
//   bench_wake_floor SECONDS   prints "key value" lines: the whole path and each hop, p50/p99
//
// Needs what virtual-controller needs (root, /dev/fuse, mount namespaces); exits 77 without.
#include <fcntl.h>
#include <linux/fuse.h>
#include <poll.h>
#include <sched.h>
#include <sys/eventfd.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "BenchClock.h"

using ravavu::bench::MonotonicNs;

namespace {

constexpr int kCannotRun = 77;
constexpr std::uint64_t kFileNode = 2;
constexpr std::int64_t kStop = -1;  // the writer's last message

// What one message collected on its way; all monotonic nanoseconds.
struct Sample {
    std::int64_t sent = 0;
    std::int64_t serverRead = 0;  // the server has the FIFO's bytes
    std::int64_t replyStart = 0;  // the server starts answering the pending read
    std::int64_t readReturned = 0;
    std::int64_t ticked = 0;  // the ticker took it
};

// The FUSE side: one file whose reads wait for the next message from the FIFO.
class Server {
public:
    explicit Server(int fuse) : fuse_(fuse), stop_(eventfd(0, EFD_CLOEXEC)) {}
    ~Server() { close(stop_); }

    // Answers requests until Stop(); polls as virtual-controller's dispatcher does.
    void Dispatch() {
        std::vector<std::uint8_t> buffer(FUSE_MIN_READ_BUFFER + 4096);
        for (;;) {
            pollfd fds[2] = {{fuse_, POLLIN, 0}, {stop_, POLLIN, 0}};
            if (poll(fds, 2, -1) < 0 && errno != EINTR) return;
            if (fds[1].revents != 0) return;
            const ssize_t n = read(fuse_, buffer.data(), buffer.size());
            if (n < 0) {
                if (errno == EINTR || errno == EAGAIN || errno == ENOENT) continue;
                return;  // ENODEV: unmounted
            }
            if (static_cast<std::size_t>(n) < sizeof(fuse_in_header)) continue;
            Handle(buffer.data());
        }
    }

    void Stop() {
        const std::uint64_t one = 1;
        (void)!write(stop_, &one, sizeof one);
    }

    // Hands one message to the pending read, or keeps it for the next one.
    void Deliver(std::int64_t index) {
        std::lock_guard<std::mutex> lock(mutex_);
        messages_.push_back(index);
        ServeLocked();
    }

    std::vector<Sample> samples;

private:
    void Reply(std::uint64_t unique, int error, const void* data = nullptr, std::size_t size = 0) {
        fuse_out_header header{};
        header.unique = unique;
        header.error = error;
        if (error != 0) size = 0;
        header.len = static_cast<std::uint32_t>(sizeof header + size);
        iovec iov[2] = {{&header, sizeof header}, {const_cast<void*>(data), size}};
        // ENOENT: the read was interrupted meanwhile; nothing to answer.
        if (writev(fuse_, iov, 2) < 0 && errno != ENOENT) return;
    }

    void ServeLocked() {
        while (!reads_.empty() && !messages_.empty()) {
            const std::int64_t index = messages_.front();
            messages_.pop_front();
            if (index >= 0) samples[static_cast<std::size_t>(index)].replyStart = MonotonicNs();
            Reply(reads_.front(), 0, &index, sizeof index);
            reads_.pop_front();
        }
    }

    static fuse_attr Attr(std::uint64_t node) {
        fuse_attr attr{};
        attr.ino = node;
        attr.mode = node == FUSE_ROOT_ID ? (S_IFDIR | 0755) : (S_IFREG | 0600);
        attr.nlink = 1;
        attr.blksize = 4096;
        return attr;
    }

    void Handle(const std::uint8_t* request) {
        fuse_in_header header;
        std::memcpy(&header, request, sizeof header);
        const std::uint8_t* body = request + sizeof header;
        switch (header.opcode) {
            case FUSE_INIT: {
                fuse_init_in in;
                std::memcpy(&in, body, sizeof in);
                fuse_init_out out{};
                out.major = FUSE_KERNEL_VERSION;
                out.minor = std::min<std::uint32_t>(in.minor, FUSE_KERNEL_MINOR_VERSION);
                out.max_write = 4096;
                out.time_gran = 1;
                Reply(header.unique, 0, &out, sizeof out);
                return;
            }
            case FUSE_LOOKUP: {
                if (std::strcmp(reinterpret_cast<const char*>(body), "node") != 0) {
                    Reply(header.unique, -ENOENT);
                    return;
                }
                fuse_entry_out out{};
                out.nodeid = kFileNode;
                out.attr = Attr(kFileNode);
                Reply(header.unique, 0, &out, sizeof out);
                return;
            }
            case FUSE_GETATTR: {
                fuse_attr_out out{};
                out.attr = Attr(header.nodeid);
                Reply(header.unique, 0, &out, sizeof out);
                return;
            }
            case FUSE_OPEN: {
                // As virtual-controller's nodes: direct I/O, a stream without a file position.
                fuse_open_out out{};
                out.open_flags = FOPEN_DIRECT_IO | FOPEN_STREAM | FOPEN_NONSEEKABLE;
                Reply(header.unique, 0, &out, sizeof out);
                return;
            }
            case FUSE_READ: {
                std::lock_guard<std::mutex> lock(mutex_);
                reads_.push_back(header.unique);
                ServeLocked();
                return;
            }
            case FUSE_INTERRUPT: {
                fuse_interrupt_in in;
                std::memcpy(&in, body, sizeof in);
                std::lock_guard<std::mutex> lock(mutex_);
                const auto it = std::find(reads_.begin(), reads_.end(), in.unique);
                if (it != reads_.end()) {
                    reads_.erase(it);
                    Reply(in.unique, -EINTR);
                }
                return;
            }
            case FUSE_FORGET:
            case FUSE_BATCH_FORGET:
                return;  // no reply
            case FUSE_FLUSH:
            case FUSE_RELEASE:
            case FUSE_ACCESS:
                Reply(header.unique, 0);
                return;
            default:
                Reply(header.unique, -ENOSYS);
                return;
        }
    }

    int fuse_;
    int stop_;
    std::mutex mutex_;
    std::deque<std::uint64_t> reads_;    // uniques of the pending reads
    std::deque<std::int64_t> messages_;  // indices into samples, or kStop
};

double Percentile(std::vector<double> v, double p) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    return v[std::min(v.size() - 1, static_cast<std::size_t>(p * (v.size() - 1) + 0.5))];
}

void Print(const char* name, const std::vector<double>& v) {
    std::printf("%s_p50_ms %.4f\n%s_p99_ms %.4f\n", name, Percentile(v, 0.5), name,
                Percentile(v, 0.99));
}

}  // namespace

int main(int argc, char** argv) {
    const int seconds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 10;

    // Before any thread exists: a thread cannot leave a mount namespace it shares.
    if (unshare(CLONE_NEWNS) != 0 || mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr)) {
        std::perror("bench_wake_floor: private mount namespace");
        return kCannotRun;
    }
    char dir[] = "/tmp/ravavu-wake-floor-XXXXXX";
    const int fuse = open("/dev/fuse", O_RDWR | O_CLOEXEC | O_NONBLOCK);
    if (fuse < 0 || mkdtemp(dir) == nullptr) {
        std::perror("bench_wake_floor: /dev/fuse");
        return kCannotRun;
    }
    const std::string options =
        "fd=" + std::to_string(fuse) + ",rootmode=40000,user_id=0,group_id=0";
    if (mount("ravavu-wake-floor", dir, "fuse", MS_NOSUID | MS_NODEV, options.c_str()) != 0) {
        std::perror("bench_wake_floor: mount");
        rmdir(dir);
        return kCannotRun;
    }

    int fifo[2];
    if (pipe2(fifo, O_CLOEXEC) != 0) return kCannotRun;
    // Room for every message, so that no thread allocates on the path being timed.
    Server server(fuse);
    server.samples.resize(static_cast<std::size_t>(seconds) * 1000 / 2 + 16);
    std::thread dispatcher([&server] { server.Dispatch(); });

    auto unmount = [&] {
        server.Stop();
        dispatcher.join();
        umount2(dir, MNT_DETACH);
        close(fuse);
        rmdir(dir);
    };
    const std::string node = std::string(dir) + "/node";
    const int file = open(node.c_str(), O_RDONLY | O_CLOEXEC);
    if (file < 0) {
        std::perror("bench_wake_floor: open");
        unmount();
        return kCannotRun;
    }

    std::thread relay([&] {
        std::int64_t index;
        while (read(fifo[0], &index, sizeof index) == static_cast<ssize_t>(sizeof index)) {
            if (index >= 0)
                server.samples[static_cast<std::size_t>(index)].serverRead = MonotonicNs();
            server.Deliver(index);
            if (index == kStop) return;
        }
    });

    std::mutex queueMutex;
    std::deque<std::int64_t> queue;
    std::atomic<bool> readerDone{false};
    std::thread reader([&] {
        std::int64_t index;
        while (read(file, &index, sizeof index) == static_cast<ssize_t>(sizeof index) &&
               index != kStop) {
            server.samples[static_cast<std::size_t>(index)].readReturned = MonotonicNs();
            std::lock_guard<std::mutex> lock(queueMutex);
            queue.push_back(index);
        }
        readerDone = true;
    });

    std::thread ticker([&] {
        for (;;) {
            poll(nullptr, 0, 1);
            std::lock_guard<std::mutex> lock(queueMutex);
            if (!queue.empty()) {
                server.samples[static_cast<std::size_t>(queue.front())].ticked = MonotonicNs();
                queue.pop_front();
            } else if (readerDone) {
                return;
            }
        }
    });

    // The writer, as bench_window latency's sender: the time is taken just before the write.
    std::mt19937 random(7);
    std::uniform_int_distribution<int> gapUs(2000, 8000);
    const std::int64_t end = MonotonicNs() + std::int64_t{seconds} * 1000000000;
    std::int64_t sent = 0;
    while (MonotonicNs() < end && static_cast<std::size_t>(sent) + 1 < server.samples.size()) {
        std::this_thread::sleep_for(std::chrono::microseconds(gapUs(random)));
        server.samples[static_cast<std::size_t>(sent)].sent = MonotonicNs();
        if (write(fifo[1], &sent, sizeof sent) != static_cast<ssize_t>(sizeof sent)) break;
        ++sent;
    }
    const std::int64_t stop = kStop;
    (void)!write(fifo[1], &stop, sizeof stop);
    relay.join();
    reader.join();
    ticker.join();
    close(file);  // before unmount(): the dispatcher answers its flush and release
    unmount();

    std::vector<double> total, fifoHop, serverWork, replyHop, tickWait;
    for (std::int64_t i = 0; i < sent; ++i) {
        const Sample& s = server.samples[static_cast<std::size_t>(i)];
        if (s.ticked == 0) continue;
        total.push_back((s.ticked - s.sent) / 1e6);
        fifoHop.push_back((s.serverRead - s.sent) / 1e6);
        serverWork.push_back((s.replyStart - s.serverRead) / 1e6);
        replyHop.push_back((s.readReturned - s.replyStart) / 1e6);
        tickWait.push_back((s.ticked - s.readReturned) / 1e6);
    }
    std::printf("samples %zu\nsent %lld\n", total.size(), static_cast<long long>(sent));
    std::printf("p50_ms %.4f\np90_ms %.4f\np99_ms %.4f\nmax_ms %.4f\n", Percentile(total, 0.5),
                Percentile(total, 0.9), Percentile(total, 0.99), Percentile(total, 1.0));
    Print("fifo_hop", fifoHop);    // writer -> server thread
    Print("server", serverWork);   // server thread's own work
    Print("reply_hop", replyHop);  // FUSE reply -> blocked read() returns
    Print("tick_wait", tickWait);  // queued -> next 1 ms tick
    return 0;
}
