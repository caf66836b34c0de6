// The in-process back end: hidapi's calls answered by the virtual controllers on InProcessBus.
#include <hidapi.h>

#include <atomic>
#include <mutex>
#include <string>

#include "DeviceInfoList.h"
#include "InProcessBus.h"
#include "InProcessDevice.h"

namespace ravavu::vc {
namespace {

// State shared by every call below; each field is read or written only while mutex is held.
struct Bus {
    std::mutex mutex;
    std::vector<std::shared_ptr<Controller>> controllers;
    BusCounters counters;
    // Counters subtracts this from FreedLists, so after Reset the count starts at zero: 7 freed
    // before Reset and 9 now reports 2.
    long freedListsAtReset = 0;  // hid_free_enumeration's count when the counters were reset
};

Bus& TheBus() {
    // Never deleted, so no destructor runs at exit and calls made late in shutdown still find it.
    static Bus* const bus = new Bus;
    return *bus;
}

// Widens byte by byte: each char becomes a wchar_t of its unsigned value (0xE9 stays 0xE9), with
// no UTF-8 decoding.
wchar_t* WideCopy(const std::string& text) {
    std::wstring wide;
    for (const char c : text) wide.push_back(static_cast<unsigned char>(c));
    return hidapi::NewWideString(wide);
}

// Inverse of WideCopy: keeps the low byte of each wide character; a null pointer gives an empty
// string.
std::string Narrow(const wchar_t* text) {
    std::string out;
    for (; text != nullptr && *text != 0; ++text) out.push_back(static_cast<char>(*text));
    return out;
}

}  // namespace

void InProcessBus::Attach(std::shared_ptr<Controller> controller) {
    std::lock_guard<std::mutex> lock(TheBus().mutex);
    TheBus().controllers.push_back(std::move(controller));
}

void InProcessBus::Reset() {
    std::lock_guard<std::mutex> lock(TheBus().mutex);
    TheBus().controllers.clear();
    TheBus().counters = {};
    // FreedLists has no reset of its own, so its current value is kept as the new zero.
    TheBus().freedListsAtReset = hidapi::FreedLists();
}

std::vector<std::shared_ptr<Controller>> InProcessBus::Controllers() {
    std::lock_guard<std::mutex> lock(TheBus().mutex);
    return TheBus().controllers;
}

void InProcessBus::FailPathOpens(bool fail) {
    std::lock_guard<std::mutex> lock(TheBus().mutex);
    TheBus().counters.failPathOpens = fail;
}

BusCounters InProcessBus::Counters() {
    std::lock_guard<std::mutex> lock(TheBus().mutex);
    BusCounters counters = TheBus().counters;
    counters.freedEnumerations =
        static_cast<int>(hidapi::FreedLists() - TheBus().freedListsAtReset);
    return counters;
}

}  // namespace ravavu::vc

using ravavu::vc::TheBus;

extern "C" {

// Only counts the call; 0 is hidapi's success.
int HID_API_EXPORT HID_API_CALL hid_init(void) {
    std::lock_guard<std::mutex> lock(TheBus().mutex);
    ++TheBus().counters.inits;
    return 0;
}

int HID_API_EXPORT HID_API_CALL hid_exit(void) { return 0; }

// Paths are "virtual:" plus the controller's 1-based position among all attached controllers,
// counted before the Plugged check: with the second unplugged, the third is still virtual:3, which
// hid_open_path finds by counting the same way.
struct hid_device_info HID_API_EXPORT* HID_API_CALL hid_enumerate(unsigned short vendor_id,
                                                                  unsigned short product_id) {
    std::lock_guard<std::mutex> lock(TheBus().mutex);
    ravavu::hidapi::DeviceInfoList list;
    int index = 0;
    for (const auto& controller : TheBus().controllers) {
        ++index;
        if (!controller->Plugged()) continue;
        // A zero ID matches any; every virtual controller reports 0483:5750, so any other nonzero
        // filter yields no entries.
        if ((vendor_id != 0 && vendor_id != 0x0483) || (product_id != 0 && product_id != 0x5750)) {
            continue;
        }
        const auto& config = controller->Config();
        hid_device_info* info = list.Append("virtual:" + std::to_string(index), 0x0483, 0x5750);
        // Returning here lets list's destructor free the entries already built.
        if (info == nullptr) return nullptr;  // out of memory, as hidapi reports it
        info->serial_number = ravavu::vc::WideCopy(config.serial);
        info->release_number = config.releaseNumber;
        info->manufacturer_string = ravavu::vc::WideCopy(config.manufacturer);
        info->product_string = ravavu::vc::WideCopy(config.product);
        info->interface_number = 0;
    }
    hid_device_info* head = list.Release();
    // Empty results are not counted, as FreedLists counts only non-null lists given back.
    if (head != nullptr) ++TheBus().counters.enumerations;
    return head;
}

namespace {
// A new handle on `controller`, counted in `counter`; null when the controller refuses the open.
hid_device* OpenOn(ravavu::vc::Controller& controller, int ravavu::vc::BusCounters::*counter) {
    // Open runs before the bus lock is taken, so a controller's Open never runs with the bus mutex
    // held; the member pointer lets hid_open and hid_open_path bump different counters.
    auto file = controller.Open();
    if (!file) return nullptr;
    std::lock_guard<std::mutex> lock(TheBus().mutex);
    ++(TheBus().counters.*counter);
    auto* dev = new hid_device;
    dev->file = std::move(file);
    return dev;
}
}  // namespace

HID_API_EXPORT hid_device* HID_API_CALL hid_open(unsigned short vendor_id,
                                                 unsigned short product_id,
                                                 const wchar_t* serial_number) {
    // Unlike hid_enumerate, zero IDs are not wildcards: only exactly 0483:5750 can be opened.
    if (vendor_id != 0x0483 || product_id != 0x5750) return nullptr;
    std::vector<std::shared_ptr<ravavu::vc::Controller>> controllers;
    {
        // A copy of the list, so Plugged, Config and Open below are called without the lock.
        std::lock_guard<std::mutex> lock(TheBus().mutex);
        controllers = TheBus().controllers;
    }
    const std::string serial = ravavu::vc::Narrow(serial_number);
    {
        std::lock_guard<std::mutex> lock(TheBus().mutex);
        // Recorded even when nothing is opened; "(null)" tells a missing serial apart from an
        // empty one.
        TheBus().counters.openedSerials.push_back(serial_number ? serial : "(null)");
    }
    for (const auto& controller : controllers) {
        if (!controller->Plugged()) continue;
        // With no serial, the first plugged controller is taken.
        if (serial_number != nullptr && controller->Config().serial != serial) continue;
        // As hidapi does: the first match is the one opened, whether or not the open succeeds.
        return OpenOn(*controller, &ravavu::vc::BusCounters::opens);
    }
    return nullptr;
}

HID_API_EXPORT hid_device* HID_API_CALL hid_open_path(const char* path) {
    std::shared_ptr<ravavu::vc::Controller> controller;
    {
        std::lock_guard<std::mutex> lock(TheBus().mutex);
        // Checked before the lookup, so a forced failure counts nothing.
        if (TheBus().counters.failPathOpens) return nullptr;
        const std::string wanted = path ? path : "";
        // The scan does not stop early; each index gives a distinct path, so at most one matches,
        // and a null path, read as empty, matches none.
        for (std::size_t i = 0; i < TheBus().controllers.size(); ++i) {
            if (wanted == "virtual:" + std::to_string(i + 1)) controller = TheBus().controllers[i];
        }
    }
    // Plugged is checked now, so a path enumerated while plugged fails to open once its controller
    // is unplugged.
    if (!controller || !controller->Plugged()) return nullptr;
    return OpenOn(*controller, &ravavu::vc::BusCounters::pathOpens);
}

namespace {
void NoteUse(hid_device* dev, std::atomic<bool> hid_device::*use,
             std::atomic<bool> hid_device::*other) {
    // exchange lets only a handle's first read and first write reach the check; used one after the
    // other, whichever comes second counts the handle once.
    if (!(dev->*use).exchange(true) && (dev->*other).load()) {
        std::lock_guard<std::mutex> lock(TheBus().mutex);
        ++TheBus().counters.handlesReadAndWritten;
    }
}
}  // namespace

int HID_API_EXPORT HID_API_CALL hid_write(hid_device* dev, const unsigned char* data,
                                          size_t length) {
    NoteUse(dev, &hid_device::written, &hid_device::read);
    return dev->file->Write(data, length);
}

int HID_API_EXPORT HID_API_CALL hid_read_timeout(hid_device* dev, unsigned char* data,
                                                 size_t length, int milliseconds) {
    NoteUse(dev, &hid_device::read, &hid_device::written);
    return dev->file->Read(data, length, milliseconds);
}

int HID_API_EXPORT HID_API_CALL hid_read(hid_device* dev, unsigned char* data, size_t length) {
    NoteUse(dev, &hid_device::read, &hid_device::written);
    // -1 is hidapi's wait-without-end timeout, passed to the same Read.
    return dev->file->Read(data, length, -1);
}

void HID_API_EXPORT HID_API_CALL hid_close(hid_device* dev) {
    if (dev == nullptr) return;
    // Close runs before delete drops this handle's reference to the OpenFile.
    dev->file->Close();
    delete dev;
    std::lock_guard<std::mutex> lock(TheBus().mutex);
    ++TheBus().counters.closes;
}

// Fixed texts: they tell only whether a handle was passed, not what failed.
HID_API_EXPORT const wchar_t* HID_API_CALL hid_error(hid_device* dev) {
    return dev == nullptr ? L"virtual bus: no such device" : L"virtual device: I/O error";
}

}  // extern "C"
