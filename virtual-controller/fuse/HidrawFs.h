// A FUSE file system, spoken directly over /dev/fuse, whose files behave like hidraw nodes: each
// open is an OpenFile of a model Controller, reads block until that file has a report, writes
// hand one frame to the controller, ioctl answers the report-descriptor queries and poll works.
//
// One dispatcher thread reads the requests; nothing it does blocks, since a read that has to
// wait is answered later from whichever thread makes the file readable.
//
// Thread-safety: every member may be called from any thread.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "Controller.h"

namespace ravavu::vc {

// A vendor-defined report descriptor: report ID 1, 63 data bytes in each direction.
const std::vector<std::uint8_t>& RavkoReportDescriptor();

class HidrawFs {
public:
    // What the file system reports about its files, for the event log.
    using EventSink = std::function<void(const std::string& line)>;

    explicit HidrawFs(EventSink events);
    ~HidrawFs();
    HidrawFs(const HidrawFs&) = delete;
    HidrawFs& operator=(const HidrawFs&) = delete;

    // Adds a device (no node until SetNode), before or after Mount. Returns its index.
    int AddDevice(std::shared_ptr<Controller> controller, std::string label);
    // Shows the device as `name` in the root directory, or hides it (empty name).
    void SetNode(int device, const std::string& name);

    // Runs an action after a delay, on some thread other than the dispatcher's.
    using Defer = std::function<void(std::chrono::milliseconds, std::function<void()>)>;
    // Answers an open of a device that no file has open `delay` late (through `defer`), as the
    // kernel's usbhid waits when it starts a device's input. Before Mount.
    void DelayFirstOpens(std::chrono::milliseconds delay, Defer defer);

    // Opens /dev/fuse, mounts on `mountPoint` and starts the dispatcher. Empty on success,
    // otherwise why not.
    std::string Mount(const std::string& mountPoint);
    // Fails every waiting read, stops the dispatcher and detaches the mount. Idempotent.
    void Unmount();

    struct File;

private:
    struct Device {
        std::shared_ptr<Controller> controller;
        std::string label;
        std::string node;  // empty while not on the bus
        std::uint64_t generation = 1;
        bool starting = false;  // its first open is being answered late
    };

    void Dispatch();
    void Handle(const std::uint8_t* request, std::size_t size);
    void Reply(std::uint64_t unique, int error, const void* data = nullptr, std::size_t size = 0);
    void ReplyV(std::uint64_t unique, int error, const void* a, std::size_t aSize, const void* b,
                std::size_t bSize);
    void NotifyPoll(std::uint64_t kh);
    void Serve(const std::shared_ptr<File>& file);

    void Lookup(std::uint64_t unique, const char* name);
    void GetAttr(std::uint64_t unique, std::uint64_t node);
    void Open(std::uint64_t unique, std::uint64_t node);
    void FinishOpen(std::uint64_t unique, std::shared_ptr<File> file,
                    std::shared_ptr<Controller> controller);
    void Read(std::uint64_t unique, const void* in);
    void Write(std::uint64_t unique, const void* in, const std::uint8_t* data);
    void Release(std::uint64_t unique, const void* in);
    void Ioctl(std::uint64_t unique, const void* in);
    void Poll(std::uint64_t unique, const void* in);
    void Interrupt(const void* in);
    void ReadDir(std::uint64_t unique, const void* in);

    std::shared_ptr<File> FindFile(std::uint64_t fh);
    int DeviceOfNode(std::uint64_t node) const;

    EventSink events_;
    mutable std::mutex mutex_;  // devices_, files_, waiting_
    std::vector<Device> devices_;
    std::map<std::uint64_t, std::shared_ptr<File>> files_;
    std::map<std::uint64_t, std::weak_ptr<File>> waiting_;  // unique of a waiting read -> file
    std::uint64_t nextFh_ = 1;
    std::chrono::milliseconds firstOpenDelay_{0};
    Defer defer_;

    int fuse_ = -1;
    int stop_ = -1;  // eventfd that ends the dispatcher
    std::string mountPoint_;
    std::thread dispatcher_;
};

}  // namespace ravavu::vc
