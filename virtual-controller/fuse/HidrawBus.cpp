#include "HidrawBus.h"

#include <algorithm>
#include <chrono>
#include <sstream>

namespace ravavu::vc {

HidrawBus::HidrawBus(const Options& options, std::string classDir, std::string nodeDir,
                     LineLog& events, LineLog& hostFrames, UdevAnnouncer* udev)
    : options_(options),
      events_(events),
      hostFrames_(hostFrames),
      udev_(udev),
      sysfs_(std::move(classDir), nodeDir.substr(std::string("/dev/").size())),
      nodeDir_(std::move(nodeDir)),
      fs_([this](const std::string& line) { events_.Line(line); }) {
    for (int i = 0; i < options_.count; ++i) {
        ControllerConfig config = options_.controller;
        config.serial = NthSerial(options_.controller.serial, i);
        config.uniqueId.back() = static_cast<std::uint8_t>(config.uniqueId.back() + i);
        Slot slot;
        slot.controller = Controller::Create(config);
        slot.device = fs_.AddDevice(slot.controller, std::to_string(i + 1));
        slots_.push_back(slot);
    }
}

HidrawBus::~HidrawBus() { Stop(); }

std::string HidrawBus::Start() {
    if (auto why = sysfs_.Prepare(); !why.empty()) return why;
    if (auto why = fs_.Mount(nodeDir_); !why.empty()) return why;
    for (std::size_t i = 0; i < slots_.size(); ++i) {
        const int index = static_cast<int>(i);
        auto& controller = *slots_[i].controller;
        const std::string serial = controller.Config().serial;
        controller.SetHostFrameCallback([this, index, serial](const Chunk& frame) {
            const std::string hex = Hex(frame.data(), frame.size());
            events_.Line("host-frame " + std::to_string(index + 1) + " " + hex);
            hostFrames_.Line(serial + " " + hex);
        });
        controller.SetPlugCallback([this, index](bool plugged) { PlugChanged(index, plugged); });
        controller.SetFault(options_.fault, options_.faultEvery);
        controller.UnplugAfterReports(options_.unplugAfterReports);
        PlugChanged(index, true);
    }
    if (!options_.texts.empty()) {
        scheduler_.Every(std::chrono::milliseconds(options_.textIntervalMs),
                         [this] { SendTick(); });
    }
    if (options_.floodHz > 0) Command("flood " + std::to_string(options_.floodHz));
    events_.Line("ready " + std::to_string(slots_.size()));
    return {};
}

void HidrawBus::Stop() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (stopping_) return;
        stopping_ = true;
    }
    scheduler_.Stop();
    // Pending reads end with an error, as they would when the device goes away.
    for (auto& slot : slots_) slot.controller->Unplug();
    fs_.Unmount();
    for (auto& slot : slots_) {
        slot.controller->SetPlugCallback({});
        slot.controller->SetHostFrameCallback({});
    }
}

void HidrawBus::PlugChanged(int index, bool plugged) {
    std::lock_guard<std::mutex> lock(mutex_);
    Slot& slot = slots_[static_cast<std::size_t>(index)];
    const std::string label = std::to_string(index + 1);
    if (plugged) {
        if (stopping_ || slot.minor >= 0) return;
        // The lowest free number, as the kernel hands them out.
        int minor = 0;
        while (std::any_of(slots_.begin(), slots_.end(),
                           [&](const Slot& s) { return s.minor == minor; })) {
            ++minor;
        }
        const std::string node = "hidraw" + std::to_string(minor);
        fs_.SetNode(slot.device, node);  // the node first: the sysfs entry names it
        const std::string why = sysfs_.Plug(index, slot.controller->Config(), minor, ++sequence_);
        if (!why.empty()) {
            events_.Line("error " + label + " " + why);
            return;
        }
        slot.minor = minor;
        slot.syspath = sysfs_.DevicePath(index, minor, sequence_);
        Announce("add", slot, label);
        events_.Line("plugged " + label + " " + node + " " + slot.controller->Config().serial);
    } else {
        if (slot.minor < 0) return;
        const std::string node = "hidraw" + std::to_string(slot.minor);
        sysfs_.Unplug(index, slot.minor);
        fs_.SetNode(slot.device, "");
        Announce("remove", slot, label);
        slot.minor = -1;
        slot.syspath.clear();
        events_.Line("unplugged " + label + " " + node);
        if (options_.replugAfterMs >= 0 && !stopping_) {
            std::weak_ptr<Controller> weak = slot.controller;
            scheduler_.After(std::chrono::milliseconds(options_.replugAfterMs), [weak] {
                if (auto controller = weak.lock()) controller->Replug();
            });
        }
    }
}

void HidrawBus::Announce(const std::string& action, const Slot& slot, const std::string& label) {
    if (udev_ == nullptr) return;
    const std::string why = udev_->Hidraw(action, slot.syspath, sysfs_.NodeName(slot.minor));
    if (!why.empty()) events_.Line("error " + label + " " + why);
}

void HidrawBus::SendTick() {
    std::string text;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        const std::uint64_t n = ++textCount_;
        text = options_.texts[(n - 1) % options_.texts.size()];
        for (auto at = text.find("{n}"); at != std::string::npos; at = text.find("{n}", at)) {
            text.replace(at, 3, std::to_string(n));
        }
    }
    for (auto& slot : slots_) slot.controller->SendText(text);
}

void HidrawBus::SendFlood() {
    std::uint64_t n;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        n = ++floodCount_;
    }
    for (auto& slot : slots_) slot.controller->SendText("flood " + std::to_string(n));
}

std::string HidrawBus::Command(const std::string& line) {
    std::istringstream in(line);
    std::string word;
    in >> word;
    std::vector<Slot*> targets;
    if (!word.empty() && word[0] == '@') {
        const auto n = ParseNumber(word.substr(1), 1, static_cast<long long>(slots_.size()));
        if (!n) return "no controller " + word.substr(1);
        targets.push_back(&slots_[static_cast<std::size_t>(*n - 1)]);
        in >> word;
    } else {
        for (auto& slot : slots_) targets.push_back(&slot);
    }
    std::string rest;
    std::getline(in >> std::ws, rest);
    auto each = [&](auto action) {
        for (Slot* slot : targets) action(*slot->controller);
    };

    if (word == "text") {
        each([&](Controller& c) { c.SendText(rest); });
    } else if (word == "announce") {
        each([&](Controller& c) { c.SendAnnouncement(); });
    } else if (word == "send-hex") {
        const auto bytes = ParseHex(rest);
        if (!bytes) return "bad hex";
        each([&](Controller& c) { c.Send(*bytes); });
    } else if (word == "spoil") {
        std::istringstream args(rest);
        std::string kind, text;
        args >> kind;
        std::getline(args >> std::ws, text);
        Fault fault;
        int every;
        if (!ParseFault(kind, fault, every)) return "bad fault " + kind;
        each(
            [&](Controller& c) { c.Send(Controller::Spoil(Controller::TextReport(text), fault)); });
    } else if (word == "garbage") {
        const auto n = ParseNumber(rest, 0, 1000000);
        if (!n) return "bad count";
        each([&](Controller& c) {
            for (long long i = 0; i < *n; ++i) c.Send(Controller::Spoil({}, Fault::Garbage));
        });
    } else if (word == "flood") {
        char* end = nullptr;
        const double hz = std::strtod(rest.c_str(), &end);
        if (end == rest.c_str() || !(hz >= 0) || hz > 1e6) return "bad rate";
        std::lock_guard<std::mutex> lock(mutex_);
        if (floodTask_ != 0) scheduler_.Cancel(floodTask_);
        floodTask_ = 0;
        if (hz > 0) {
            const auto period = std::chrono::microseconds(static_cast<long long>(1e6 / hz));
            floodTask_ = scheduler_.Every(period, [this] { SendFlood(); });
        }
    } else if (word == "fault") {
        Fault fault;
        int every;
        if (!ParseFault(rest, fault, every)) return "bad fault " + rest;
        each([&](Controller& c) { c.SetFault(fault, every); });
    } else if (word == "unplug-after") {
        const auto n = ParseNumber(rest, 0, 1000000000);
        if (!n) return "bad count";
        each([&](Controller& c) { c.UnplugAfterReports(static_cast<int>(*n)); });
    } else if (word == "unplug") {
        each([&](Controller& c) { c.Unplug(); });
    } else if (word == "replug") {
        each([&](Controller& c) { c.Replug(); });
    } else {
        return "unknown command " + word;
    }
    return {};
}

}  // namespace ravavu::vc
