// A virtual Ravko controller: what a real one does on the wire, independent of how the host
// reaches it (an in-process stand-in for the HID library in tests, a hidraw node served from a
// file system for the unchanged product binary).
//
// Thread-safety: every member of Controller and OpenFile may be called from any thread.
#pragma once

#include <array>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "ReportFrame.h"

namespace ravavu::vc {

// What one read returns: normally a whole 64-byte report; faults produce other sizes.
using Chunk = std::vector<std::uint8_t>;

struct ControllerConfig {
    std::uint32_t announcementCode = 0xF00FE012;  // Tessa-M3 WX
    std::uint8_t status = 0xAA;                   // 0xAA allows the mass-storage switch
    std::array<std::uint8_t, 12> uniqueId{0x00, 0x1F, 0x00, 0x3A, 0x34, 0x31,
                                          0x4B, 0x06, 0x20, 0x38, 0x35, 0x32};
    std::string serial = "RVK000001";
    std::string manufacturer = "Ravko";
    std::string product = "Ravko LED Controller";
    std::uint16_t releaseNumber = 0x0119;
    bool answerIdentify = true;       // answer cmdIdentify with the announcement
    bool unplugOnMassStorage = true;  // leave the bus on cmdMassStorage, as a real one does
    int failingOpens = 0;             // this many opens fail before one succeeds
};

// How a faulty controller spoils the reports it sends, to exercise the host's checks.
enum class Fault {
    None,
    BadChecksum,           // one checksum bit flipped
    LittleEndianChecksum,  // checksum stored least significant byte first
    BadReportNumber,       // byte 0 is 0x02, checksum resealed over it
    Short,                 // only the first kShortReportSize bytes reach the host
    Empty,                 // a zero-length read
    Garbage,               // 64 random bytes instead of the report
};

constexpr std::size_t kShortReportSize = 32;
// Reports one open file holds for its reader, as the kernel's hidraw buffer does.
constexpr std::size_t kFileBufferReports = 64;

class Controller;

// One open of the controller, as one open file of a hidraw node: it gets its own copy of every
// report sent while it is open.
class OpenFile {
public:
    // Blocks until a chunk can be read (timeoutMs < 0: without limit), copying at most `length`
    // bytes of it. Returns the number of bytes copied (0 for a zero-length chunk or a time-out),
    // or -1 once the controller is unplugged and nothing is left, or the file was closed.
    int Read(std::uint8_t* data, std::size_t length, int timeoutMs = -1);
    // Hands one frame from the host to the controller. Returns `length`, or -1 when unplugged.
    int Write(const std::uint8_t* data, std::size_t length);
    // True when a Read would not block.
    bool Readable() const;
    // True once the controller left the bus while this file was open.
    bool HungUp() const;
    // Makes blocked and later reads return -1.
    void Close();
    // Makes the reads blocked now return -1 once, as a cancelled pending read does on Windows;
    // false when no read was waiting.
    bool CancelRead();
    // Called (outside any lock of the model) whenever the file becomes readable; for poll.
    void SetReadableCallback(std::function<void()> callback);
    // Called (outside any lock of the model) for every report this file loses because its
    // reader let kFileBufferReports pile up.
    void SetOverrunCallback(std::function<void()> callback);

private:
    friend class Controller;
    explicit OpenFile(std::shared_ptr<Controller> controller);
    void Deliver(const Chunk& chunk);
    void Hangup();

    std::shared_ptr<Controller> controller_;
    mutable std::mutex mutex_;
    std::condition_variable cv_;
    std::deque<Chunk> pending_;
    bool hungUp_ = false;
    bool closed_ = false;
    int blockedReaders_ = 0;
    int cancelledReaders_ = 0;  // blocked readers that CancelRead woke and that have not seen it
    std::function<void()> readable_;
    std::function<void()> overrun_;
};

class Controller : public std::enable_shared_from_this<Controller> {
public:
    static std::shared_ptr<Controller> Create(ControllerConfig config = {});

    const ControllerConfig& Config() const { return config_; }

    // Host side. Returns null when unplugged or when a failing open is scripted.
    std::shared_ptr<OpenFile> Open();
    bool Plugged() const;

    // Device side: sends to every open file.
    void Send(const Chunk& chunk);
    void Send(const DeviceReport& report);
    void SendText(const std::string& text);
    void SendAnnouncement();
    // Unplug: pending reads fail once what was sent is read, new opens and writes fail.
    void Unplug();
    // Back on the bus; files opened before stay dead, as with a real device.
    void Replug();
    // Called (outside the model's locks) after every change between plugged and unplugged,
    // including the controller's own unplug on the mass-storage command.
    void SetPlugCallback(std::function<void(bool plugged)> callback);

    // Fault knobs, for the reports sent with Send(const DeviceReport&) from now on (including
    // announcements): spoils every `every`-th one (Fault::None or every <= 0: none), and leaves
    // the bus right after the `count`-th one (0: never).
    void SetFault(Fault fault, int every = 1);
    void UnplugAfterReports(int count);
    // While set, every write from the host fails (-1) and the frame never arrives, as with a
    // device that stalls its output endpoint.
    void RefuseWrites(bool refuse);

    // Every frame the host wrote, in order.
    std::vector<Chunk> HostFrames() const;
    // Waits until the host has written at least `count` frames.
    bool WaitForHostFrames(std::size_t count, std::chrono::milliseconds timeout) const;
    // Waits until some open file has a reader blocked in Read with nothing to read.
    bool WaitForBlockedReader(std::chrono::milliseconds timeout) const;
    // Number of files opened and not yet closed.
    int OpenFiles() const;
    // Called for every host frame after it was logged (outside the model's locks).
    void SetHostFrameCallback(std::function<void(const Chunk&)> callback);

    // Reports as a real controller builds them.
    static DeviceReport TextReport(const std::string& text);
    static DeviceReport AnnouncementReport(std::uint32_t code, std::uint8_t status,
                                           const std::array<std::uint8_t, 12>& uniqueId);
    // What reaches the host when `report` is sent with `fault`.
    static Chunk Spoil(const DeviceReport& report, Fault fault);

private:
    explicit Controller(ControllerConfig config);
    friend class OpenFile;
    void HostWrote(const Chunk& frame);
    void FileClosed(OpenFile* file);
    void NotifyStateChange() const;
    void NotifyPlugState(bool plugged);

    const ControllerConfig config_;
    mutable std::mutex mutex_;
    mutable std::condition_variable changed_;
    bool plugged_ = true;
    int failingOpensLeft_;
    std::vector<std::weak_ptr<OpenFile>> files_;
    std::vector<Chunk> hostFrames_;
    std::function<void(const Chunk&)> onHostFrame_;
    int blockedReaders_ = 0;
    int openFiles_ = 0;
    std::function<void(bool)> onPlug_;
    Fault fault_ = Fault::None;
    int faultEvery_ = 0;
    int faultCountdown_ = 0;
    int unplugCountdown_ = 0;
    bool refuseWrites_ = false;
};

}  // namespace ravavu::vc
