/*
 * Keeps a set of model controllers and their presence as hidraw devices. Each slot ties a
 * Controller to a node in the FUSE filesystem and, while it is on the bus, to a sysfs entry and a
 * minor number. The constructor builds the slots of the options, and Start mounts and connects
 * them. Plug callbacks from the controllers then drive PutOn and TakeOff under mutex_. Command
 * runs control lines on all slots or on one chosen by @number or @name, Attach adds slots at run
 * time, and Stop ends the scheduler, unplugs everything, unmounts and clears the callbacks.
 */
#include "HidrawBus.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <optional>
#include <sstream>

namespace ravavu::vc {

namespace {

// What `attach` may add up to, counting the controllers of the options.
constexpr std::size_t kMaxControllers = 256;

// The most flood texts a late wake-up sends at once, to each controller: half what an open file
// holds, so that a reader that keeps up never loses one to the catching up alone.
constexpr int kFloodBurst = 32;

// A hex number as `attach` takes it: bare digits, or 0x-prefixed.
std::optional<long long> HexNumber(std::string text, long long max) {
    // Bare digits get the prefix, so "ff" and "0xff" are read alike. The range runs from 0 to max.
    if (text.rfind("0x", 0) != 0 && text.rfind("0X", 0) != 0) text.insert(0, "0x");
    return ParseNumber(text, 0, max);
}

}  // namespace

HidrawBus::HidrawBus(const Options& options, std::string classDir, std::string nodeDir,
                     LineLog& events, LineLog& hostFrames, UdevAnnouncer* udev)
    : options_(options),
      events_(events),
      hostFrames_(hostFrames),
      udev_(udev),
      sysfs_(std::move(classDir), nodeDir.substr(std::string("/dev/").size())),
      nodeDir_(std::move(nodeDir)),
      fs_([this](const std::string& line) { events_.Line(line); }) {
    // The i-th controller of the options gets the i-th serial and the last byte of its unique id
    // raised by i, wrapping within the byte. Its device label counts from 1.
    for (int i = 0; i < options_.count; ++i) {
        ControllerConfig config = options_.controller;
        config.serial = NthSerial(options_.controller.serial, i);
        config.uniqueId.back() = static_cast<std::uint8_t>(config.uniqueId.back() + i);
        Slot slot;
        slot.controller = Controller::Create(config);
        slot.device = fs_.AddDevice(slot.controller, std::to_string(i + 1));
        slots_.push_back(slot);
    }
    // Only a positive firstOpenMs hands the filesystem that delay, along with a way to run
    // deferred actions on scheduler_.
    if (options_.firstOpenMs > 0) {
        fs_.DelayFirstOpens(std::chrono::milliseconds(options_.firstOpenMs),
                            [this](std::chrono::milliseconds delay, std::function<void()> action) {
                                scheduler_.After(delay, std::move(action));
                            });
    }
}

HidrawBus::~HidrawBus() { Stop(); }

std::string HidrawBus::Start() {
    // The sysfs tree and the mount must be ready before Connect plugs anything, because PutOn
    // writes both.
    if (auto why = sysfs_.Prepare(); !why.empty()) return why;
    if (auto why = fs_.Mount(nodeDir_); !why.empty()) return why;
    for (std::size_t i = 0; i < slots_.size(); ++i) Connect(static_cast<int>(i));
    if (!options_.texts.empty()) {
        scheduler_.Every(std::chrono::milliseconds(options_.textIntervalMs),
                         [this] { SendTick(); });
    }
    // The starting flood rate goes through Command, so it is checked and paced exactly like "flood
    // HZ" from the control channel.
    if (options_.floodHz > 0) Command("flood " + std::to_string(options_.floodHz));
    // The count is of slots, not of plugged ones: a failed plug logs an error line instead.
    events_.Line("ready " + std::to_string(slots_.size()));
    return {};
}

void HidrawBus::Connect(int index) {
    std::shared_ptr<Controller> controller;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        controller = slots_[static_cast<std::size_t>(index)].controller;
    }
    const std::string serial = controller->Config().serial;
    // The callbacks capture the index and the serial, not the Slot. Host frames go to both logs,
    // e.g. frame 01 A0 of slot 1 logs "host-frame 1 01A0".
    controller->SetHostFrameCallback([this, index, serial](const Chunk& frame) {
        const std::string hex = Hex(frame.data(), frame.size());
        events_.Line("host-frame " + std::to_string(index + 1) + " " + hex);
        hostFrames_.Line(serial + " " + hex);
    });
    controller->SetPlugCallback([this, index](bool plugged) { PlugChanged(index, plugged); });
    controller->SetFault(options_.fault, options_.faultEvery);
    controller->UnplugAfterReports(options_.unplugAfterReports);
    // Putting a new controller on the bus takes the same path as a replug, so detached and
    // stopping are checked there.
    PlugChanged(index, true);
}

std::vector<std::shared_ptr<Controller>> HidrawBus::Controllers() {
    std::lock_guard<std::mutex> lock(mutex_);
    std::vector<std::shared_ptr<Controller>> all;
    for (const Slot& slot : slots_) all.push_back(slot.controller);
    return all;
}

void HidrawBus::Stop() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // Only the first call proceeds. Later ones, such as the destructor's after an explicit
        // Stop, return at once.
        if (stopping_) return;
        stopping_ = true;
    }
    // The scheduler stops first, so that no replug, text or flood task runs while the controllers
    // are being unplugged.
    scheduler_.Stop();
    const auto controllers = Controllers();
    // Pending reads end with an error, as they would when the device goes away.
    for (const auto& controller : controllers) controller->Unplug();
    fs_.Unmount();
    for (const auto& controller : controllers) {
        // The callbacks are cleared last, so a controller kept alive elsewhere no longer calls
        // into the bus.
        controller->SetPlugCallback({});
        controller->SetHostFrameCallback({});
    }
}

void HidrawBus::PlugChanged(int index, bool plugged) {
    std::lock_guard<std::mutex> lock(mutex_);
    Slot& slot = slots_[static_cast<std::size_t>(index)];
    if (plugged) {
        // A detached controller stays off the bus until `reattach`.
        if (stopping_ || slot.detached || slot.minor >= 0) return;
        PutOn(index);
    } else {
        // An unplug of a slot already off the bus, e.g. a detached one, does nothing and schedules
        // no replug.
        if (slot.minor < 0) return;
        TakeOff(index);
        // A negative replugAfterMs turns automatic replugging off. No replug is scheduled once
        // Stop has begun.
        if (options_.replugAfterMs >= 0 && !stopping_) {
            // The task holds only a weak pointer, so it does nothing if the controller is gone by
            // then.
            std::weak_ptr<Controller> weak = slot.controller;
            scheduler_.After(std::chrono::milliseconds(options_.replugAfterMs), [weak] {
                if (auto controller = weak.lock()) controller->Replug();
            });
        }
    }
}

void HidrawBus::PutOn(int index) {
    Slot& slot = slots_[static_cast<std::size_t>(index)];
    const std::string label = std::to_string(index + 1);
    // The lowest free number, as the kernel hands them out.
    int minor = 0;
    // With minors 0 and 2 taken, the loop stops at 1.
    while (std::any_of(slots_.begin(), slots_.end(),
                       [&](const Slot& s) { return s.minor == minor; })) {
        ++minor;
    }
    const std::string node = "hidraw" + std::to_string(minor);
    fs_.SetNode(slot.device, node);  // the node first: the sysfs entry names it
    // sequence_ rises on every plug attempt, failed ones too, and the same value goes to
    // DevicePath below.
    const std::string why = sysfs_.Plug(index, slot.controller->Config(), minor, ++sequence_);
    // On failure the node is cleared again, and the slot stays off the bus with minor -1.
    if (!why.empty()) {
        fs_.SetNode(slot.device, "");
        events_.Line("error " + label + " " + why);
        return;
    }
    slot.minor = minor;
    slot.syspath = sysfs_.DevicePath(index, minor, sequence_);
    Announce("add", slot, label);
    events_.Line("plugged " + label + " " + node + " " + slot.controller->Config().serial);
}

void HidrawBus::TakeOff(int index) {
    Slot& slot = slots_[static_cast<std::size_t>(index)];
    const std::string label = std::to_string(index + 1);
    const std::string node = "hidraw" + std::to_string(slot.minor);
    // The sysfs entry goes before the node, the reverse of PutOn.
    sysfs_.Unplug(index, slot.minor);
    fs_.SetNode(slot.device, "");
    // Announce reads minor and syspath, so it must run before they are reset.
    Announce("remove", slot, label);
    slot.minor = -1;
    slot.syspath.clear();
    events_.Line("unplugged " + label + " " + node);
}

void HidrawBus::Announce(const std::string& action, const Slot& slot, const std::string& label) {
    if (udev_ == nullptr) return;
    // A failed announcement is only logged; the plug or unplug still stands.
    const std::string why = udev_->Hidraw(action, slot.syspath, sysfs_.NodeName(slot.minor));
    if (!why.empty()) events_.Line("error " + label + " " + why);
}

void HidrawBus::SendTick() {
    std::string text;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        const std::uint64_t n = ++textCount_;
        // Texts rotate by count: with three texts, tick 4 sends the first one again, with every
        // "{n}" in it replaced by 4.
        text = options_.texts[(n - 1) % options_.texts.size()];
        // The search resumes at the replacement, which is only digits, so it moves on past it.
        for (auto at = text.find("{n}"); at != std::string::npos; at = text.find("{n}", at)) {
            text.replace(at, 3, std::to_string(n));
        }
    }
    // Sending happens after the lock is released; only the count and the text are taken under it.
    for (const auto& controller : Controllers()) controller->SendText(text);
}

void HidrawBus::SendFlood(int runs) {
    // The controller list is taken once per call, so a slot attached meanwhile joins at the next
    // call. Each run takes the next flood number, shared by all controllers.
    const auto controllers = Controllers();
    for (int i = 0; i < runs; ++i) {
        std::uint64_t n;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            n = ++floodCount_;
        }
        for (const auto& controller : controllers)
            controller->SendText("flood " + std::to_string(n));
    }
}

std::string HidrawBus::Command(const std::string& line) {
    std::istringstream in(line);
    std::string word;
    in >> word;
    // attach is matched only as the first word, so it ignores any @ address. "@1 attach" ends as
    // an unknown command.
    if (word == "attach") {
        std::string rest;
        std::getline(in >> std::ws, rest);
        return Attach(rest);
    }
    std::vector<int> indices;
    std::vector<std::shared_ptr<Controller>> targets;
    const bool addressed = !word.empty() && word[0] == '@';
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (addressed) {
            // A number counts from 1 in the order of creation; a name is that of the newest
            // controller attached under it.
            const std::string which = word.substr(1);
            int index = -1;
            // The number is tried first, which is why attach names may not start with a digit.
            // Among equal names, the search from the end finds the newest slot.
            if (const auto n = ParseNumber(which, 1, static_cast<long long>(slots_.size()))) {
                index = static_cast<int>(*n - 1);
            } else {
                for (std::size_t i = slots_.size(); i-- > 0;) {
                    if (!which.empty() && slots_[i].name == which) {
                        index = static_cast<int>(i);
                        break;
                    }
                }
            }
            if (index < 0) return "no controller " + which;
            indices.push_back(index);
            in >> word;
        } else {
            for (std::size_t i = 0; i < slots_.size(); ++i) indices.push_back(static_cast<int>(i));
        }
        // The targets are copied out, so the actions below run without the lock.
        for (int i : indices) targets.push_back(slots_[static_cast<std::size_t>(i)].controller);
    }
    std::string rest;
    std::getline(in >> std::ws, rest);
    auto each = [&](auto action) {
        for (const auto& controller : targets) action(*controller);
    };

    // Each branch validates its arguments before touching any controller, so a bad argument leaves
    // every target unchanged.
    if (word == "text") {
        each([&](Controller& c) { c.SendText(rest); });
    } else if (word == "announce") {
        each([&](Controller& c) { c.SendAnnouncement(); });
    } else if (word == "send-hex") {
        const auto bytes = ParseHex(rest);
        if (!bytes) return "bad hex";
        each([&](Controller& c) { c.Send(*bytes); });
    } else if (word == "spoil") {
        // spoil takes a fault kind and a text. Every target is sent the text's report with that
        // fault applied.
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
        // "garbage 3" sends three spoiled empty reports to each target; the count runs from 0 to
        // 1000000.
        const auto n = ParseNumber(rest, 0, 1000000);
        if (!n) return "bad count";
        each([&](Controller& c) {
            for (long long i = 0; i < *n; ++i) c.Send(Controller::Spoil({}, Fault::Garbage));
        });
    } else if (word == "flood") {
        char* end = nullptr;
        const double hz = std::strtod(rest.c_str(), &end);
        // !(hz >= 0) also refuses NaN. "flood 0" only cancels the running flood.
        if (end == rest.c_str() || !(hz >= 0) || hz > 1e6) return "bad rate";
        std::lock_guard<std::mutex> lock(mutex_);
        // Cancelling and replacing under the lock means each flood command supersedes the task of
        // the one before.
        if (floodTask_ != 0) scheduler_.Cancel(floodTask_);
        floodTask_ = 0;
        if (hz > 0) {
            // The period is truncated to whole microseconds: 3 Hz gives 333333. Rates above 1e6
            // are refused, so the period is at least 1.
            const auto period = std::chrono::microseconds(static_cast<long long>(1e6 / hz));
            // Paced by the clock, not by the wake-ups: a wake-up that comes late sends what was
            // due meanwhile, so the rate asked for is the rate sent.
            floodTask_ =
                scheduler_.AtRate(period, kFloodBurst, [this](int runs) { SendFlood(runs); });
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
    } else if (word == "refuse-writes") {
        if (rest != "on" && rest != "off") return "refuse-writes takes on or off";
        each([&](Controller& c) { c.RefuseWrites(rest == "on"); });
    } else if (word == "unplug") {
        each([&](Controller& c) { c.Unplug(); });
    } else if (word == "replug") {
        each([&](Controller& c) { c.Replug(); });
    } else if (word == "detach") {
        // "detach all", or "@N detach": off the bus without unplugging, so that the files
        // open on them go on working.
        if (rest != (addressed ? "" : "all")) return "detach takes all, or @N before it";
        std::lock_guard<std::mutex> lock(mutex_);
        for (int i : indices) {
            Slot& slot = slots_[static_cast<std::size_t>(i)];
            // The flag outlasts the removal: PlugChanged ignores any replug of this controller
            // until reattach clears it.
            slot.detached = true;
            if (slot.minor >= 0) TakeOff(i);
        }
    } else if (word == "reattach") {
        if (!rest.empty()) return "reattach takes no arguments (@N before it for one)";
        std::lock_guard<std::mutex> lock(mutex_);
        for (int i : indices) {
            Slot& slot = slots_[static_cast<std::size_t>(i)];
            if (!slot.detached) continue;
            slot.detached = false;
            // A reattached slot rejoins at once only if its controller is plugged. Otherwise its
            // next replug puts it on the bus.
            if (!stopping_ && slot.minor < 0 && slot.controller->Plugged()) PutOn(i);
        }
    } else {
        return "unknown command " + word;
    }
    return {};
}

std::string HidrawBus::Attach(const std::string& arguments) {
    std::istringstream in(arguments);
    std::string name;
    in >> name;
    // Names must not read as the numbers of @N.
    if (name.empty() || std::isdigit(static_cast<unsigned char>(name[0]))) {
        return "attach needs a name that starts with no digit";
    }
    // The options start from a default config. Any bad or unknown option ends the attach, and
    // nothing is added until all of them parse.
    ControllerConfig config;
    bool serialGiven = false;
    for (std::string option; in >> option;) {
        const auto equals = option.find('=');
        const std::string key = option.substr(0, equals);
        const std::string value = equals == std::string::npos ? "" : option.substr(equals + 1);
        if (key == "model") {
            auto code = HexNumber(value, 0xFFFFFFFFLL);
            // A hex code is tried first, so a model name made only of hex digits is read as a
            // code.
            if (!code) code = ParseModel(value);  // or a model's name
            if (!code) return "bad model " + value;
            config.announcementCode = static_cast<std::uint32_t>(*code);
        } else if (key == "status") {
            const auto n = HexNumber(value, 0xFF);
            if (!n) return "bad status " + value;
            config.status = static_cast<std::uint8_t>(*n);
        } else if (key == "id") {
            const auto bytes = ParseHex(value);
            // The id must have exactly as many bytes as the config's unique id.
            if (!bytes || bytes->size() != config.uniqueId.size()) return "bad id " + value;
            std::copy(bytes->begin(), bytes->end(), config.uniqueId.begin());
        } else if (key == "serial") {
            if (value.empty()) return "bad serial";
            config.serial = value;
            serialGiven = true;
        } else if (key == "product") {
            // As a chooser lists the controllers: by product name.
            if (value.empty()) return "bad product";
            config.product = value;
        } else if (key == "failing-opens") {
            const auto n = ParseNumber(value, 0, 1000000);
            if (!n) return "bad failing-opens " + value;
            config.failingOpens = static_cast<int>(*n);
        } else if (key == "identify") {
            // identify=no: a unit that takes the identify command and never answers it.
            if (value != "yes" && value != "no") return "identify takes yes or no";
            config.answerIdentify = value == "yes";
        } else {
            return "unknown attach option " + key;
        }
    }
    int index;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (stopping_) return "stopping";
        // The cap counts the slots of the options too. The new index is the slot count, so the
        // first attach after two configured controllers becomes @3.
        if (slots_.size() >= kMaxControllers) return "too many controllers";
        index = static_cast<int>(slots_.size());
        // Without serial=, the default serial is numbered by the new index, as the constructor
        // numbers those of the options.
        if (!serialGiven) config.serial = NthSerial(config.serial, index);
        Slot slot;
        slot.controller = Controller::Create(config);
        slot.name = name;
        slot.device = fs_.AddDevice(slot.controller, std::to_string(index + 1));
        slots_.push_back(slot);
    }
    // This line precedes Connect's "plugged" line. Connect runs after the lock is released,
    // because it takes mutex_ itself.
    events_.Line("attached " + std::to_string(index + 1) + " " + name);
    Connect(index);
    return {};
}

}  // namespace ravavu::vc
