/*
 * Models a controller and its open files. Controller keeps the plugged state, weak pointers to the
 * open files, a log of host frames and the fault and unplug countdowns. Device-side Send copies
 * the live files under the controller's lock, then calls each file's Deliver outside it, so every
 * file queues its own copy. A host Write reaches HostWrote, which logs the frame, wakes waiters
 * and may answer identify or unplug. Locks are only ever nested as a file's, then the
 * controller's. Every callback runs with no lock held.
 */
#include "Controller.h"

#include <algorithm>
#include <cstring>
#include <random>

namespace ravavu::vc {

// ---- OpenFile ---------------------------------------------------------------------------------

OpenFile::OpenFile(std::shared_ptr<Controller> controller) : controller_(std::move(controller)) {}

int OpenFile::Read(std::uint8_t* data, std::size_t length, int timeoutMs) {
    std::unique_lock<std::mutex> lock(mutex_);
    // Besides data, the wait also ends on close, on hang-up or on an outstanding CancelRead.
    auto ready = [&] { return closed_ || !pending_.empty() || hungUp_ || cancelledReaders_ > 0; };
    if (!ready()) {
        {
            // Takes the controller's lock while holding the file's. That is the only nesting
            // anywhere, so it cannot deadlock against Send or Unplug.
            std::lock_guard<std::mutex> c(controller_->mutex_);
            ++controller_->blockedReaders_;
        }
        // Lets WaitForBlockedReader see that a reader is about to wait.
        controller_->changed_.notify_all();
        ++blockedReaders_;
        if (timeoutMs < 0) {
            cv_.wait(lock, ready);
        } else {
            cv_.wait_for(lock, std::chrono::milliseconds(timeoutMs), ready);
        }
        --blockedReaders_;
        {
            std::lock_guard<std::mutex> c(controller_->mutex_);
            --controller_->blockedReaders_;
        }
        // A reader that waited takes one outstanding cancellation and fails, even if a chunk
        // arrived meanwhile. That chunk stays queued for the next read.
        if (cancelledReaders_ > 0) {
            --cancelledReaders_;
            return -1;
        }
    }
    if (closed_) return -1;
    // Empty and not hung up only happens after a time-out, which returns 0. After a hang-up,
    // queued chunks are still handed out first, then -1.
    if (pending_.empty()) return hungUp_ ? -1 : 0;
    Chunk chunk = std::move(pending_.front());
    pending_.pop_front();
    // A chunk longer than `length` is cut and its rest is dropped. A zero-length chunk from
    // Fault::Empty also returns 0.
    const std::size_t n = std::min(length, chunk.size());
    if (n > 0) std::memcpy(data, chunk.data(), n);
    return static_cast<int>(n);
}

// Both checks release their locks before HostWrote. HostWrote may answer with SendAnnouncement,
// which Delivers into this same file and takes its lock again.
int OpenFile::Write(const std::uint8_t* data, std::size_t length) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (closed_ || hungUp_) return -1;
    }
    {
        std::lock_guard<std::mutex> lock(controller_->mutex_);
        if (controller_->refuseWrites_) return -1;
    }
    // Whatever length the host wrote becomes one frame.
    controller_->HostWrote(Chunk(data, data + length));
    return static_cast<int>(length);
}

bool OpenFile::Readable() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return closed_ || hungUp_ || !pending_.empty();
}

bool OpenFile::HungUp() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return hungUp_;
}

void OpenFile::Close() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // Makes Close idempotent, so FileClosed decrements openFiles_ at most once per file.
        // Unread reports are discarded.
        if (closed_) return;
        closed_ = true;
        pending_.clear();
    }
    cv_.notify_all();
    controller_->FileClosed(this);
}

bool OpenFile::CancelRead() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // Cancels only the readers waiting now. With 2 blocked and none cancelled, it sets 2 and
        // returns true. A second call before they wake returns false.
        if (blockedReaders_ == cancelledReaders_) return false;
        cancelledReaders_ = blockedReaders_;
    }
    cv_.notify_all();
    return true;
}

void OpenFile::SetReadableCallback(std::function<void()> callback) {
    std::lock_guard<std::mutex> lock(mutex_);
    readable_ = std::move(callback);
}

void OpenFile::SetOverrunCallback(std::function<void()> callback) {
    std::lock_guard<std::mutex> lock(mutex_);
    overrun_ = std::move(callback);
}

// The callback is copied under the lock and called after it is released, so the callback may call
// back into this file.
void OpenFile::Deliver(const Chunk& chunk) {
    std::function<void()> readable;
    {
        std::unique_lock<std::mutex> lock(mutex_);
        if (closed_ || hungUp_) return;
        // Like a hidraw file: a reader that falls behind loses the newest reports, never memory.
        if (pending_.size() >= kFileBufferReports) {
            std::function<void()> overrun = overrun_;
            lock.unlock();
            if (overrun) overrun();
            return;
        }
        pending_.push_back(chunk);
        readable = readable_;
    }
    cv_.notify_all();
    if (readable) readable();
}

// Leaves the queue intact, so readers drain what was sent before getting -1.
void OpenFile::Hangup() {
    std::function<void()> readable;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (closed_ || hungUp_) return;
        hungUp_ = true;
        readable = readable_;
    }
    cv_.notify_all();
    if (readable) readable();
}

// ---- Controller -------------------------------------------------------------------------------

Controller::Controller(ControllerConfig config)
    : config_(std::move(config)), failingOpensLeft_(config_.failingOpens) {}

std::shared_ptr<Controller> Controller::Create(ControllerConfig config) {
    // Uses new because the constructor is private. Ownership by shared_ptr is required because
    // Open calls shared_from_this.
    return std::shared_ptr<Controller>(new Controller(std::move(config)));
}

std::shared_ptr<OpenFile> Controller::Open() {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!plugged_) return nullptr;
    // Scripted failures count down only while plugged, and Replug does not restore them.
    if (failingOpensLeft_ > 0) {
        --failingOpensLeft_;
        return nullptr;
    }
    // The file owns the controller, but the controller keeps only a weak pointer to the file, so
    // there is no cycle. Expired entries are pruned on every open.
    std::shared_ptr<OpenFile> file(new OpenFile(shared_from_this()));
    files_.erase(std::remove_if(files_.begin(), files_.end(),
                                [](const std::weak_ptr<OpenFile>& f) { return f.expired(); }),
                 files_.end());
    files_.push_back(file);
    ++openFiles_;
    return file;
}

bool Controller::Plugged() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return plugged_;
}

void Controller::Send(const Chunk& chunk) {
    std::vector<std::shared_ptr<OpenFile>> targets;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (!plugged_) return;
        for (auto& weak : files_) {
            if (auto file = weak.lock()) targets.push_back(std::move(file));
        }
    }
    for (auto& file : targets) file->Deliver(chunk);
}

void Controller::Send(const DeviceReport& report) {
    Fault fault = Fault::None;
    bool lastBeforeUnplug = false;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (!plugged_) return;
        // With every=3, the countdown goes 3→2→1→0. The third report is spoilt and the countdown
        // resets to 3.
        if (faultEvery_ > 0 && --faultCountdown_ <= 0) {
            fault = fault_;
            faultCountdown_ = faultEvery_;
        }
        // With count=2, the second report brings the countdown to 0. That report is still sent,
        // and the unplug follows.
        if (unplugCountdown_ > 0) lastBeforeUnplug = --unplugCountdown_ == 0;
    }
    Send(fault == Fault::None ? Chunk(report.begin(), report.end()) : Spoil(report, fault));
    if (lastBeforeUnplug) Unplug();
}

void Controller::SetFault(Fault fault, int every) {
    std::lock_guard<std::mutex> lock(mutex_);
    fault_ = fault;
    // A fault with every ≤ 0 leaves faultEvery_ at 0, which disables spoiling.
    faultEvery_ = fault == Fault::None ? 0 : std::max(every, 0);
    faultCountdown_ = faultEvery_;
}

void Controller::UnplugAfterReports(int count) {
    std::lock_guard<std::mutex> lock(mutex_);
    unplugCountdown_ = std::max(count, 0);
}

void Controller::SetPlugCallback(std::function<void(bool plugged)> callback) {
    std::lock_guard<std::mutex> lock(mutex_);
    onPlug_ = std::move(callback);
}

void Controller::NotifyPlugState(bool plugged) {
    std::function<void(bool)> callback;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        callback = onPlug_;
    }
    if (callback) callback(plugged);
}

void Controller::SendText(const std::string& text) { Send(TextReport(text)); }

void Controller::SendAnnouncement() {
    Send(AnnouncementReport(config_.announcementCode, config_.status, config_.uniqueId));
}

void Controller::Unplug() {
    std::vector<std::shared_ptr<OpenFile>> targets;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (!plugged_) return;
        plugged_ = false;
        for (auto& weak : files_) {
            if (auto file = weak.lock()) targets.push_back(std::move(file));
        }
        // Old files are forgotten, so after Replug they receive nothing and the host must open
        // again.
        files_.clear();
    }
    // Hangs up each file before waking the controller's waiters and calling the plug callback, so
    // callbacks see dead files.
    for (auto& file : targets) file->Hangup();
    NotifyStateChange();
    NotifyPlugState(false);
}

void Controller::Replug() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (plugged_) return;
        plugged_ = true;
    }
    NotifyStateChange();
    NotifyPlugState(true);
}

std::vector<Chunk> Controller::HostFrames() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return hostFrames_;
}

bool Controller::WaitForHostFrames(std::size_t count, std::chrono::milliseconds timeout) const {
    std::unique_lock<std::mutex> lock(mutex_);
    // Returns the predicate's value when the wait ends, so it is false only when the time ran out
    // with too few frames.
    return changed_.wait_for(lock, timeout, [&] { return hostFrames_.size() >= count; });
}

bool Controller::WaitForBlockedReader(std::chrono::milliseconds timeout) const {
    std::unique_lock<std::mutex> lock(mutex_);
    return changed_.wait_for(lock, timeout, [&] { return blockedReaders_ > 0; });
}

int Controller::OpenFiles() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return openFiles_;
}

void Controller::SetHostFrameCallback(std::function<void(const Chunk&)> callback) {
    std::lock_guard<std::mutex> lock(mutex_);
    onHostFrame_ = std::move(callback);
}

void Controller::RefuseWrites(bool refuse) {
    std::lock_guard<std::mutex> lock(mutex_);
    refuseWrites_ = refuse;
}

void Controller::HostWrote(const Chunk& frame) {
    std::function<void(const Chunk&)> callback;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        hostFrames_.push_back(frame);
        callback = onHostFrame_;
    }
    // The frame is logged and waiters are woken before any answer is sent.
    changed_.notify_all();

    // A real controller only acts on a whole, correctly sealed command.
    if (frame.size() == kReportSize) {
        DeviceReport report{};
        std::copy(frame.begin(), frame.end(), report.begin());
        if (ChecksumOk(report)) {
            const std::uint32_t code = MessageCode(report);
            if (code == cmdIdentify && config_.answerIdentify) SendAnnouncement();
            if (code == cmdMassStorage && config_.unplugOnMassStorage) Unplug();
        }
    }
    // Runs after any answer or unplug has already happened.
    if (callback) callback(frame);
}

void Controller::FileClosed(OpenFile*) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        --openFiles_;
    }
    NotifyStateChange();
}

void Controller::NotifyStateChange() const { changed_.notify_all(); }

DeviceReport Controller::TextReport(const std::string& text) {
    DeviceReport report{};
    report[0] = kHostReportNumber;
    WriteBigEndian32(report.data() + kCodeOffset, kDeviceTextCode);
    // Text longer than kPayloadSize is cut. Shorter text leaves zero padding from the zeroed
    // report. Sealing comes last so the checksum covers the text.
    std::memcpy(report.data() + kPayloadOffset, text.data(), std::min(text.size(), kPayloadSize));
    SealReport(report);
    return report;
}

DeviceReport Controller::AnnouncementReport(std::uint32_t code, std::uint8_t status,
                                            const std::array<std::uint8_t, 12>& uniqueId) {
    DeviceReport report{};
    report[0] = kHostReportNumber;
    WriteBigEndian32(report.data() + kCodeOffset, code);
    // The payload is the status byte followed by the 12-byte id.
    report[kPayloadOffset] = status;
    std::copy(uniqueId.begin(), uniqueId.end(), report.begin() + kPayloadOffset + 1);
    SealReport(report);
    return report;
}

Chunk Controller::Spoil(const DeviceReport& report, Fault fault) {
    DeviceReport spoilt = report;
    switch (fault) {
        case Fault::None:
            break;
        case Fault::BadChecksum:
            // Flips the lowest bit of the last byte without resealing.
            spoilt[kReportSize - 1] ^= 0x01;
            break;
        case Fault::LittleEndianChecksum:
            // Reverses the bytes from kChecksumOffset to the end in place.
            std::reverse(spoilt.begin() + kChecksumOffset, spoilt.end());
            break;
        case Fault::BadReportNumber:
            spoilt[0] = 0x02;
            // Resealed so that byte 0 is the only fault.
            SealReport(spoilt);
            break;
        case Fault::Short:
            return Chunk(spoilt.begin(), spoilt.begin() + kShortReportSize);
        case Fault::Empty:
            return Chunk();
        case Fault::Garbage: {
            // Seeded once per thread, so concurrent Spoil calls do not share a generator.
            thread_local std::mt19937 random{std::random_device{}()};
            std::uniform_int_distribution<int> byte(0, 255);
            for (auto& b : spoilt) b = static_cast<std::uint8_t>(byte(random));
            break;
        }
    }
    return Chunk(spoilt.begin(), spoilt.end());
}

}  // namespace ravavu::vc
